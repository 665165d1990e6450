#!/bin/sh
# Runs one test command in a world of its own, a fresh temp folder made and
# entered as tests/support/world.env says.
definition="$(dirname "$0")/support/world.env"
[ -r "$definition" ] || { echo "run-in-world: cannot read $definition" >&2; exit 1; }
world=$(mktemp -d "${TMPDIR:-/tmp}/quenvard-world.XXXXXX") || exit 1
trap 'rm -rf "$world"' EXIT INT TERM

# VALUE with every @ replaced by the world's folder.
in_world() {
  rest=$1 out=
  while :; do
    case $rest in
      *@*) out=$out${rest%%@*}$world rest=${rest#*@} ;;
      *) break ;;
    esac
  done
  printf '%s' "$out$rest"
}

while read -r verb name value; do
  case $verb in
    '' | '#'*) ;;
    folder) mkdir -p "$world/$name" || exit 1 ;;
    private) mkdir -p "$world/$name" && chmod 700 "$world/$name" || exit 1 ;;
    set) export "$name=$(in_world "$value")" ;;
    unset) unset "$name" ;;
    *) echo "run-in-world: $definition: unknown line: $verb $name $value" >&2; exit 1 ;;
  esac
done <"$definition"
"$@"
