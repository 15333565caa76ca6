// The record of laid drafts as found on disk. Whatever the file holds, reading it never fails: a
// file that is not a record is set aside whole (so nothing is lost) and the record starts empty;
// each entry read has a chat, a kind and both digests. A draft remembered is found, what is read
// back after the rewrite is exactly what was held, and a draft the record holds is told from any
// other text. An intent written is read back as it was, and gone once settled.
#include "core/drafts/laid_drafts.h"
#include "core/sources/contact.h"
#include "fuzz_support.h"

#include <QFileInfo>

using namespace marlinde;
using namespace Qt::StringLiterals;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Paths &paths = fuzz::scratch_paths();
    fuzz::empty_data_folder();
    const QByteArrayView content = fuzz::bytes(data, size);
    const fuzz::StillClock clock;
    const QString path = drafts::LaidDrafts(paths, clock).path();
    fuzz::write_file(path, content);

    drafts::LaidDrafts record(paths, clock);
    if (!record.set_aside_to().isEmpty()) {
        require(!QFileInfo::exists(path), "a record that cannot be read is moved out of the way");
        require(fuzz::read_file(record.set_aside_to()) == content, "the unreadable record is kept whole");
        require(record.all().isEmpty(), "an unreadable record holds nothing");
    }
    const QList<drafts::LaidDraft> held = record.all();
    require(held.size() <= drafts::MAX_LAID, "no more drafts are read than the limit");
    for (const drafts::LaidDraft &laid : held) {
        require(laid.peer.id != 0 && laid.digest.size() == 64 && laid.opening.size() == 64,
                "each draft read has its chat and both digests");
        require(record.find(laid.peer.id).has_value(), "each draft read is found by its chat");
    }

    const QString text = QString::fromUtf8(content.first(std::min<qsizetype>(content.size(), 200)));
    const sources::Contact contact = sources::Contact::make(u"ivan"_s, u"Иван"_s, 1, u"лист"_s);
    const account::Peer peer{424242, account::PeerKind::User};
    record.remember(contact, peer, text + u"!"_s);
    const std::optional<drafts::LaidDraft> found = record.find(peer.id);
    require(found && drafts::is_laid(*found, text + u"!"_s), "a remembered draft is found as laid");
    require(!drafts::is_laid(*found, text + u"?"_s), "another text is not the laid draft");

    const drafts::LaidDrafts reread(paths, clock);
    require(reread.set_aside_to().isEmpty(), "the record written is read back");
    require(reread.all() == record.all(), "the record read back holds what was written");

    const account::Peer other{434343, account::PeerKind::User};
    record.intend(contact, other, text);
    const drafts::LaidDrafts with_intent(paths, clock);
    require(with_intent.intent(other.id) == record.intent(other.id), "an intent written is read back");
    require(with_intent.all() == record.all(), "an intent leaves the drafts as they were");
    record.settle(other.id);
    require(!drafts::LaidDrafts(paths, clock).intent(other.id), "a settled intent is gone");
    return 0;
}
