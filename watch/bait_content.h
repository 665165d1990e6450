#pragma once
// The content side of the watch list: every bait's fingerprint, taken after
// each rebuild and refreshed after every ordinary change, and the judging of
// a bait whose stamp changed. Owned by the watch's thread.
//
// Taking a fingerprint costs a read of the head and a libmagic look (tens to
// hundreds of microseconds), so the watch cycle's thread takes none: a new list is
// watched by name at once, and its fingerprints are taken by a pass on a
// low-priority thread of its own (watch/print_taker.h) and handed back. A
// bait whose fingerprint is pending is judged by its name alone until it
// comes. A rebuild keeps the fingerprint of a bait of the list before: it
// counts at once for a bait whose stamp is still the one it was taken at,
// and the pass only stat()s it; a bait changed since is judged by name alone
// until the pass has taken it anew, so a rebuild makes what the baits hold
// now the content a later change is judged against.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watch/content_fingerprint.h"
#include "watch/watch_check.h"
#include "watch/watch_list.h"

namespace watch {

// What the print pass does for one list: each row's path and, for a row
// that kept its fingerprint from the list before, the stamp it was taken at.
struct PrintPass {
    uint64_t list = 0;  // the list it is for: a pass of a list replaced meanwhile is dropped
    std::shared_ptr<const std::vector<QByteArray>> paths;
    std::vector<std::optional<content::FileStamp>> kept;  // by row
};

// One row settled by the pass.
struct TakenPrint {
    size_t row = 0;
    bool keep = false;                          // the kept fingerprint's stamp is the file's
    std::optional<content::Fingerprint> print;  // otherwise taken anew; empty when unreadable
};

// Settles one row of a pass: a stat() for a kept fingerprint, a full look
// for the rest. Safe on any thread.
TakenPrint settleRow(const PrintPass& pass, size_t row);

class BaitContent {
public:
    // A new list. A bait of the list before keeps its fingerprint (the same
    // row first, so an unchanged list costs no lookup); the returned pass
    // settles every row.
    PrintPass reset(const std::vector<WatchEntry>& entries);
    // Rows the pass for list settled; false (and nothing changed) when that
    // list was replaced meanwhile.
    bool apply(uint64_t list, std::vector<TakenPrint> taken);
    bool complete() const { return pendingRows_ == 0; }
    const BaitPrints& prints() const { return prints_; }

    // Judges a bait against its fingerprint (its head read only when its
    // stamp changed): the loss when its content was destroyed. Otherwise
    // its fingerprint follows the file; after a loss it is kept, so a later
    // look finds the same loss (without reading the head again while the
    // stamp stays the one the loss was found at). A bait whose row the pass
    // has not settled yet is not judged.
    std::optional<content::Loss> judge(size_t index, const QByteArray& nativePath);

    // The baits whose type was unknown already when fingerprinted: judged
    // by a wipe alone.
    std::vector<size_t> unrecognised() const;

private:
    // A loss found, and the stamp the file had then.
    struct Found {
        content::FileStamp stamp;
        content::Loss loss;
    };
    std::shared_ptr<const std::vector<QByteArray>> paths_;  // by row, as the prints
    BaitPrints prints_;
    std::vector<bool> pending_;  // by row: not settled by the pass yet
    size_t pendingRows_ = 0;
    uint64_t list_ = 0;
    QHash<size_t, Found> found_;  // by row
};

// "內容被加密！（類型 ASCII text → data，熵 7.99 位元/位元組）", or for a
// wipe "內容被清除！（…）": what the response says in place of "不存在！".
QString contentLossText(const content::Loss& loss);

// The line of a list holding baits of no known type, naming the first few.
QString unrecognisedBaitsLine(const QStringList& paths);

}  // namespace watch
