// The power-off rule as polkit runs it: the rule file evaluated by the same
// JavaScript engine (duktape) with polkit's objects for each kind of caller.

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "support/temp_world.h"

namespace {

// Read from the source tree, so the group it names has to be the quenvard group that members get
// in the script below.
const QString kRule = QStringLiteral(QUENVARD_SOURCE_DIR "/dist/polkit/50-quenvard-poweroff.rules");

// polkit's objects, as far as a rule can see them; every case prints the
// rule's answer, or "default" when the rule leaves it to the default policy.
const char* const kHarness = R"JS(
var rules = [];
var polkit = { Result: { YES: "yes", NO: "no", AUTH_ADMIN: "auth_admin", NOT_HANDLED: null },
               addRule: function (rule) { rules.push(rule); } };
function ask(actionId, unit, verb, groups, local, active) {
    var action = { id: actionId, lookup: function (key) { return key === "unit" ? unit : key === "verb" ? verb : undefined; } };
    var subject = { user: "desk", groups: groups, local: local, active: active,
                    isInGroup: function (name) { return groups.indexOf(name) >= 0; } };
    for (var i = 0; i < rules.length; i++) {
        var answer = rules[i](action, subject);
        if (answer) return answer;
    }
    return "default";
}
)JS";

// One question to the rule and its expected answer. The caller text only labels a failure; member
// chooses the group list, and local and active become the subject's fields.
struct Case {
    const char* caller;
    const char* actionId;
    const char* unit;
    const char* verb;
    bool member;
    bool local;
    bool active;
    const char* answer;
};

const char* const kManage = "org.freedesktop.systemd1.manage-units";
const char* const kUnit = "quenvard-poweroff.service";

// The rule has to answer yes for three cases and stay silent for the other seven. Silence shows as
// "default", not "no": polkit's own policy then decides, so the rule grants a right without taking
// one away.
TEST(PolkitRule, OnlyMembersMayStartThePowerOffUnitFromAnySessionAndNothingElse)
{
    // The refused member cases each change one thing against a case that gets yes: stop instead of
    // start, ssh.service instead of the unit, or, against the remote session, the logind action
    // id. A "default" there can therefore be traced to that one check in the rule.
    const Case cases[] = {
        {"member, active local session", kManage, kUnit, "start", true, true, true, "yes"},
        {"member, session switched away from", kManage, kUnit, "start", true, true, false, "yes"},
        {"member, remote session", kManage, kUnit, "start", true, false, false, "yes"},
        {"non-member, active local session", kManage, kUnit, "start", false, true, true, "default"},
        {"non-member, inactive session", kManage, kUnit, "start", false, true, false, "default"},
        {"non-member, remote session", kManage, kUnit, "start", false, false, false, "default"},
        {"member stopping the unit", kManage, kUnit, "stop", true, true, true, "default"},
        {"non-member stopping the unit", kManage, kUnit, "stop", false, false, false, "default"},
        {"member starting another unit", kManage, "ssh.service", "start", true, true, true, "default"},
        {"member asking logind to power off", "org.freedesktop.login1.power-off", kUnit, "start", true, false, false,
         "default"},
    };
    QFile rule(kRule);
    ASSERT_TRUE(rule.open(QIODevice::ReadOnly)) << kRule.toStdString();
    // The order matters: the harness defines polkit, the rule file then calls addRule on it, and
    // the questions added below find the rule registered.
    QByteArray script = kHarness + rule.readAll() + "\n";
    for (const Case& c : cases) {
        // The first case becomes a call with "start", ["users", "quenvard"], true, true; a
        // non-member gets ["users"] alone.
        script += QStringLiteral("print(ask(\"%1\", \"%2\", \"%3\", %4, %5, %6));\n")
                      .arg(c.actionId, c.unit, c.verb, c.member ? "[\"users\", \"quenvard\"]" : "[\"users\"]",
                           c.local ? "true" : "false", c.active ? "true" : "false")
                      .toUtf8();
    }
    // Declared before the process and alive to the end of the test, so the script still exists
    // while duk reads it.
    testing_support::TempFolder folder;
    const QString file = folder.write("rule-check.js", script);
    QProcess duk;
    duk.start("duk", {file});
    // This is also false when duk could not be started at all.
    ASSERT_TRUE(duk.waitForFinished(20000)) << "duk (package duktape) did not run";
    ASSERT_EQ(duk.exitCode(), 0) << duk.readAllStandardError().toStdString();
    const QStringList answers = QString::fromUtf8(duk.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Answers are matched to cases by position, so a missing or extra printed line has to stop the
    // test before the loop indexes the list.
    ASSERT_EQ(answers.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].answer) << cases[i].caller;
}

}  // namespace
