// The event-talk file event_talk.json as found on disk. A file of the wrong form counts as empty
// and never gathered; any other gives unique senders with unique, non-empty texts of at most 600
// characters and an age of no negative days. Saved, the talk reads back the same and is of today.
#include "core/account/conversation.h"
#include "core/common/text.h"
#include "fuzz_support.h"

#include <QSet>

using namespace marlinde;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Paths &paths = fuzz::scratch_paths();
    fuzz::empty_data_folder();
    fuzz::write_file(paths.event_talk_path(), fuzz::bytes(data, size));
    const fuzz::StillClock clock;

    const account::EventTalk talk = account::load_event_talk(paths);
    const std::optional<qint64> age = account::event_talk_age(paths, clock.now());
    require(!age || *age >= 0, "the talk's age is never negative");
    require(age || talk.isEmpty(), "a talk never gathered is empty");

    const QStringList &senders = talk.senders();
    require(QSet<QString>(senders.begin(), senders.end()).size() == senders.size(), "each sender comes once");
    for (const QString &sender : senders) {
        const QStringList texts = talk.texts(sender);
        require(!texts.isEmpty(), "a sender has texts");
        require(QSet<QString>(texts.begin(), texts.end()).size() == texts.size(), "a sender's texts do not repeat");
        for (const QString &text : texts)
            require(!text.isEmpty() && text::code_points(text) <= account::EVENT_TALK_TEXT,
                    "a text is not empty and at most 600 characters long");
    }

    account::save_event_talk(paths, clock, talk);
    require(account::load_event_talk(paths) == talk, "a saved talk reads back the same");
    require(account::event_talk_age(paths, clock.now()) == 0, "a talk saved now is of today");
    return 0;
}
