// The guard socket's framing and verbs: any bytes but NUL in a field, empty
// fields, messages split anywhere by the socket, what is not a message, and
// the caps that keep one client from costing the service its memory.

#include <gtest/gtest.h>

#include "guardlink/messages.h"
#include "guardlink/verbs.h"

namespace guardlink {
namespace {

// Takes out every message that is complete so far and leaves a partial one in the reader, so it
// can be called again after each feed.
std::vector<Message> readAll(MessageReader& reader)
{
    std::vector<Message> messages;
    for (Message message; reader.next(message);) messages.push_back(message);
    return messages;
}

TEST(GuardLinkMessages, RoundTripWhateverTheSocketSplits)
{
    // The list holds the awkward shapes: bytes outside ASCII, a newline and a control byte inside
    // a field, an empty last field, and a message with no fields at all.
    const std::vector<Message> sent = {
        {"baits", "/home/a b/報告.docx", "/odd\nname\x01", ""},
        {"bye"},
        {},
    };
    std::string bytes;
    for (const Message& message : sent) bytes += encode(message);
    // Every split size is tried, from single bytes to the whole stream in one feed. With 10 bytes
    // and pieces of 4, the feeds start at 0, 4 and 8 and carry 4, 4 and 2 bytes; std::min cuts the
    // last one.
    for (size_t piece = 1; piece <= bytes.size(); ++piece) {
        MessageReader reader;
        std::vector<Message> received;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            ASSERT_TRUE(reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at)));
            for (Message& message : readAll(reader)) received.push_back(message);
        }
        EXPECT_EQ(received, sent) << "pieces of " << piece;
        // Nothing may stay behind once the last message is out, or it would be read as the start
        // of the next one.
        EXPECT_EQ(reader.pendingBytes(), 0u);
    }
}

TEST(GuardLinkMessages, WhatIsNotAMessageOrBreaksACapEndsTheConnection)
{
    struct Bad {
        const char* name;
        std::string bytes;
    };
    // The lengths are given because a std::string built from a literal alone would stop at the
    // first NUL and lose the terminator that the case needs.
    const std::vector<Bad> cases = {
        {"count not a number", std::string("x\0", 2)},
        {"negative count", std::string("-1\0", 3)},
        {"count too long", std::string("9999999\0", 8)},
        {"more fields than a list may have", std::to_string(kMaxMessageFields + 1) + std::string("\0", 1)},
        {"count without end", std::string(100, '1')},
        {"field longer than a path", std::string("1\0", 2) + std::string(kMaxFieldBytes + 1, 'a')},
        {"message over the byte cap",
         std::to_string(kMaxMessageFields) + std::string("\0", 1) +
             [] {
                 // Each field with its NUL is exactly kMaxFieldBytes long and the announced count
                 // is the highest allowed, so it is the sum of the fields that breaks a cap. The
                 // loop ends with the first field that takes the sum past kMaxMessageBytes.
                 std::string fields;
                 while (fields.size() <= kMaxMessageBytes) fields += std::string(kMaxFieldBytes - 1, 'p') + '\0';
                 return fields;
             }()},
    };
    for (const Bad& bad : cases) {
        MessageReader reader;
        EXPECT_FALSE(reader.feed(bad.bytes.data(), bad.bytes.size())) << bad.name;
        EXPECT_TRUE(reader.broken()) << bad.name;
        const std::string good = encode({"bye"});
        // A well-formed message after the bad bytes is refused too: once framing is lost, the
        // reader cannot tell where a message starts, so it never recovers.
        EXPECT_FALSE(reader.feed(good.data(), good.size())) << bad.name << ": broken for good";
        EXPECT_TRUE(readAll(reader).empty()) << bad.name;
    }
}

// A message trickled a byte at a time is read once, not again with every
// byte: the reader's work is linear in what arrives.
TEST(GuardLinkMessages, TrickledListIsReadWithoutReparsing)
{
    Baits list;
    for (int i = 0; i < 5000; ++i) list.paths.push_back("/home/u/baits/file-" + std::to_string(i));
    const std::string bytes = encode(list.message());
    MessageReader reader;
    for (const char byte : bytes) {
        // The address is that of the loop's own copy of the byte, so the reader has to take the
        // byte over during the call.
        ASSERT_TRUE(reader.feed(&byte, 1));
        // What the reader holds back may never grow beyond the one message that is arriving.
        ASSERT_LE(reader.pendingBytes(), bytes.size());
    }
    const std::vector<Message> received = readAll(reader);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(Baits::read(received[0])->paths, list.paths);
}

TEST(GuardLinkVerbs, EachVerbReadsBackAndRefusesBrokenOnes)
{
    EXPECT_EQ(verbOf(byeMessage()), Verb::Bye);
    EXPECT_EQ(Ack::read(Ack{"12"}.message())->caseId, "12");
    EXPECT_FALSE(Ack::read({"ack"}));
    EXPECT_EQ(Baits::read(Baits{}.message())->paths, std::vector<std::string>());
    // The fields would do for another verb; the first field alone makes Baits refuse them.
    EXPECT_FALSE(Baits::read({"watching", "1"}));

    const Watching watching{2, {{"/etc/passwd", "a file of the system"}, {"a", "not an absolute, normal path"}}};
    const std::optional<Watching> read = Watching::read(watching.message());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->count, 2u);
    EXPECT_EQ(read->refused, watching.refused);
    // In turn: no count, a count that is not a number, and a refused path without the reason that
    // has to follow it.
    for (const Message& broken : {Message{"watching"}, Message{"watching", "x"}, Message{"watching", "1", "/lone"}})
        EXPECT_FALSE(Watching::read(broken));
    EXPECT_EQ(verbOf({"nonsense"}), Verb::Unknown);
    // Framing lets a message without fields through, so verbOf must cope when there is no first
    // field to look at.
    EXPECT_EQ(verbOf({}), Verb::Unknown);
}

TEST(GuardLinkVerbs, CulpritReadsBackAndRefusesBrokenOnes)
{
    Culprit culprit;
    culprit.id = "7";
    culprit.baitPath = "/data/bait.xlsx";
    culprit.pid = 4321;
    culprit.uid = 1000;
    culprit.user = "alice";
    culprit.exe = "/tmp/x";
    // An empty command line travels as an empty field and is shown as "?" in the description
    // below.
    culprit.commandLine = "";
    culprit.stopped = "process group 4321";
    culprit.stoppedAtNs = 123456789012LL;
    const std::optional<Culprit> read = Culprit::read(culprit.message());
    ASSERT_TRUE(read);
    // Comparing the two encoded messages covers every field that is sent, including those not
    // checked by name.
    EXPECT_EQ(read->message(), culprit.message());
    EXPECT_EQ(read->description(), "可疑程式：PID 4321，使用者 alice，程式 /tmp/x，命令列 ?，處置：process group 4321");

    Message shortOne = culprit.message();
    shortOne.pop_back();
    Message badPid = culprit.message();
    // Field 3 is the pid, after the verb, the id and the bait path. Leading digits are not enough:
    // the whole field must be a number.
    badPid[3] = "12x";
    Message otherKind = culprit.message();
    otherKind[0] = "watching";
    for (const Message& broken : {shortOne, badPid, otherKind}) EXPECT_FALSE(Culprit::read(broken));
}

// A bait destroyed in place: the culprit says what became of its content.
TEST(GuardLinkVerbs, CulpritOfAContentLossReadsBackAndRefusesBrokenOnes)
{
    Culprit culprit;
    culprit.id = "8";
    culprit.baitPath = "/data/letter.txt";
    culprit.pid = 99;
    culprit.stopped = "process 99";
    culprit.loss = kLossEncrypted;
    culprit.typeBefore = "ASCII text";
    culprit.typeAfter = "data";
    culprit.entropy = 7.954;
    const Message message = culprit.message();
    // The verb and the nine fields of any culprit fill places 0 to 9; the loss, both types and the
    // entropy take 10 to 13, which makes 14.
    ASSERT_EQ(message.size(), 14u);
    EXPECT_EQ(message[13], "7.954");
    const std::optional<Culprit> read = Culprit::read(message);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->loss, kLossEncrypted);
    EXPECT_EQ(read->typeBefore, "ASCII text");
    EXPECT_EQ(read->typeAfter, "data");
    EXPECT_DOUBLE_EQ(read->entropy, 7.954);
    EXPECT_EQ(read->message(), message);

    Message unknownLoss = message;
    unknownLoss[10] = "renamed";
    Message badEntropy = message;
    badEntropy[13] = "high";
    Message partOfIt = message;
    // With 13 fields the loss is there without its entropy; the four loss fields count only
    // together.
    partOfIt.pop_back();
    for (const Message& broken : {unknownLoss, badEntropy, partOfIt}) EXPECT_FALSE(Culprit::read(broken));
}

}  // namespace
}  // namespace guardlink
