#pragma once
// The content side of the watch list: every bait's fingerprint, taken after
// each rebuild and refreshed after every ordinary change, and the judging of
// a bait whose stamp changed. Owned by the watch's thread.
//
// Taking a fingerprint costs a read of the head and a libmagic look (a few
// hundred microseconds), so a long list is fingerprinted in slices between
// the checks; a bait without one yet is watched for its name alone.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "watch/content_fingerprint.h"
#include "watch/watch_check.h"
#include "watch/watch_list.h"

namespace watch {

// A bait whose content was destroyed, for the response to name.
struct ContentLoss {
    content::Verdict verdict = content::Verdict::Encrypted;
    std::string typeBefore;
    std::string typeAfter;
    double entropy = 0;
};

class BaitContent {
public:
    // A new list: no fingerprint yet.
    void reset(const std::vector<WatchEntry>& entries);
    // Takes fingerprints from where the last call stopped until budget is
    // spent; true once every bait has been looked at. A bait of the list
    // before whose stamp or head is as it was keeps its fingerprint without
    // a libmagic look, so the rebuilds of a start or a save cost little.
    bool takeSome(std::chrono::microseconds budget);
    bool complete() const { return next_ >= prints_.size(); }
    const BaitPrints& prints() const { return prints_; }

    // Judges a bait against its fingerprint (its head read only when its
    // stamp changed): the loss when its content was destroyed. Otherwise
    // its fingerprint follows the file; after a loss it is kept, so a later
    // look finds the same loss.
    std::optional<ContentLoss> judge(size_t index, const QByteArray& nativePath);

    // The baits whose type was unknown already when fingerprinted: judged
    // by a wipe alone.
    std::vector<size_t> unrecognised() const;

private:
    std::vector<QByteArray> paths_;  // by row, as the prints
    BaitPrints prints_;
    size_t next_ = 0;
    QHash<QByteArray, content::Fingerprint> earlier_;  // of the list before, while this one is taken
};

// "內容被加密！（類型 ASCII text → data，熵 7.99 位元/位元組）", or for a
// wipe "內容被清除！（…）": what the response says in place of "不存在！".
QString contentLossText(const ContentLoss& loss);

// The line of a list holding baits of no known type, naming the first few.
QString unrecognisedBaitsLine(const QStringList& paths);

}  // namespace watch
