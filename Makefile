# make run   set-up, build, start the monitor
# make test  set-up, build, run every test
# sudo make install / sudo make uninstall  (scripts/install.d)
# make deb   the Debian package, into build-deb/
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench install uninstall deb clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

run: build
	scripts/run-monitor.sh $(ARGS)

test: build
	scripts/run-tests.sh

bench: build
	scripts/run-benchmarks.sh

# As root; builds as the user who called sudo (see scripts/install.sh).
install:
	scripts/install.sh

uninstall:
	scripts/uninstall.sh

deb: deps
	scripts/build-deb.sh

clean:
	rm -rf $(BUILD) build-deb
