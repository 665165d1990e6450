// The guard socket's messages: any bytes but NUL in a field, empty fields,
// messages split anywhere by the socket, and what is not a message.

#include <gtest/gtest.h>

#include "platform/guard_messages.h"

namespace platform {
namespace {

TEST(GuardMessages, RoundTripWhateverTheSocketSplits)
{
    // Covers text beyond ASCII, a newline and a control byte, an empty last field, a message of
    // one field and one with no fields at all.
    const std::vector<GuardMessage> sent = {
        {"baits", "/home/a b/報告.docx", "/odd\nname\x01", ""},
        {"bye"},
        {},
    };
    std::string bytes;
    for (const GuardMessage& message : sent) bytes += encodeGuardMessage(message);
    // From one byte at a time up to everything at once. The buffer carries an unfinished message
    // over to the next call, which is why it lives outside the inner loop and must end up empty.
    for (size_t piece = 1; piece <= bytes.size(); ++piece) {
        std::string buffer;
        std::vector<GuardMessage> received;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            buffer += bytes.substr(at, piece);
            ASSERT_TRUE(takeGuardMessages(buffer, received));
        }
        EXPECT_EQ(received, sent) << "pieces of " << piece;
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(GuardMessages, WhatIsNotAMessageEndsTheConnection)
{
    std::vector<GuardMessage> received;
    // The lengths are given because a string built from the bare literal would stop before the NUL
    // that ends the number.
    for (const std::string& bad : {std::string("x\0", 2), std::string("-1\0", 3), std::string("99999999999\0", 12)}) {
        std::string buffer = bad;
        EXPECT_FALSE(takeGuardMessages(buffer, received)) << bad;
    }
    // One field is announced and its end never comes: this must be refused for its size, not kept
    // waiting for more.
    std::string endless(kGuardMessageMaxBytes + 1, 'a');
    endless.insert(0, std::string("1\0", 2));
    EXPECT_FALSE(takeGuardMessages(endless, received));
    EXPECT_TRUE(received.empty());
}

TEST(GuardMessages, CulpritReadsBackAndRefusesBrokenOnes)
{
    GuardCulprit culprit;
    culprit.id = "7";
    culprit.baitPath = "/data/bait.xlsx";
    culprit.pid = 4321;
    culprit.uid = 1000;
    culprit.user = "alice";
    culprit.exe = "/tmp/x";
    culprit.commandLine = "";
    culprit.stopped = "process group 4321";
    culprit.stoppedAtNs = 123456789012LL;
    GuardCulprit read;
    // Comparing the encoded forms checks every field that travels in one go. The empty command
    // line shows as "?" in the description.
    ASSERT_TRUE(GuardCulprit::fromMessage(culprit.message(), read));
    EXPECT_EQ(read.message(), culprit.message());
    EXPECT_EQ(read.description(), "可疑程式：PID 4321，使用者 alice，程式 /tmp/x，命令列 ?，處置：process group 4321");

    // Each copy is broken in one way only: a field missing, a number with a letter after it, which
    // must not pass as 12, and another kind of message.
    GuardMessage shortOne = culprit.message();
    shortOne.pop_back();
    GuardMessage badPid = culprit.message();
    badPid[3] = "12x";
    GuardMessage otherKind = culprit.message();
    otherKind[0] = "watching";
    for (const GuardMessage& broken : {shortOne, badPid, otherKind}) EXPECT_FALSE(GuardCulprit::fromMessage(broken, read));
}

}  // namespace
}  // namespace platform
