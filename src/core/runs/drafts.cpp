#include "core/runs/drafts.h"

#include "core/common/clock.h"
#include "core/common/files.h"
#include "core/common/text.h"
#include "core/compose/templates.h"
#include "core/drafts/laid_drafts.h"
#include "core/runs/progress.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace marlinde::runs {

using account::TelegramError;

const QString CONNECTION_LOST =
    u"Связь с Telegram оборвалась и не восстанавливается. Проверьте интернет и запустите прогон "
    u"заново: созданные черновики уже отмечены, программа продолжит с того же места."_s;

const QString OWNER_DRAFT = u"в чате уже есть ваш черновик — не трогаю"_s;
const QString EARLIER_DRAFT_IN_PLACE = u"черновик прошлого прогона на месте — отмечаю"_s;
const QString EARLIER_DRAFT_SENT = u"черновик прошлого прогона уже отправлен — отмечаю"_s;
const QString EARLIER_DRAFT_LOST = u"черновик прошлого прогона не нашёлся — кладу снова"_s;

RunAborted::RunAborted(const QString &reason)
    : Error(reason)
{
}

QString event_name(EventKind kind)
{
    switch (kind) {
    case EventKind::Start: return u"start"_s;
    case EventKind::Prepared: return u"prepared"_s;
    case EventKind::PrepareFailed: return u"prepare_failed"_s;
    case EventKind::Created: return u"created"_s;
    case EventKind::Skipped: return u"skipped"_s;
    case EventKind::Kept: return u"kept"_s;
    case EventKind::TooLong: return u"too_long"_s;
    case EventKind::Recovered: return u"recovered"_s;
    case EventKind::Relaying: return u"relaying"_s;
    case EventKind::Halted: return u"halted"_s;
    case EventKind::Failed: return u"failed"_s;
    case EventKind::Pause: return u"pause"_s;
    case EventKind::Tick: return u"tick"_s;
    case EventKind::Flood: return u"flood"_s;
    case EventKind::Reconnect: return u"reconnect"_s;
    case EventKind::Reconnected: return u"reconnected"_s;
    case EventKind::Stopped: return u"stopped"_s;
    case EventKind::Aborted: return u"aborted"_s;
    }
    return {};
}

namespace {

// Answers that put the whole account at risk (FATAL); empty for any other answer.
QString describe_fatal(const TelegramError &error)
{
    const QString &name = error.name();
    if (name == u"PEER_FLOOD")
        return u"Telegram ответил PEER_FLOOD: аккаунт ограничен за массовые обращения к незнакомым "
               u"людям. Прекратите рассылку минимум на несколько дней и напишите в @SpamBot."_s;
    if (name == u"USER_DEACTIVATED_BAN")
        return u"Аккаунт заблокирован Telegram."_s;
    if (name == u"AUTH_KEY_UNREGISTERED" || name == u"SESSION_REVOKED")
        return u"Сессия недействительна: вход завершён с другого устройства. Нужно войти заново."_s;
    return {};
}

// Answers about one recipient only (SKIPPABLE): it is passed over and never tried again.
// Empty for any other answer.
QString describe_skip(const TelegramError &error)
{
    struct Reason
    {
        QStringView name;
        QStringView text;
    };
    static constexpr Reason reasons[] = {
        {u"USERNAME_NOT_OCCUPIED", u"такого username больше не существует"},
        {u"USERNAME_INVALID", u"username записан неверно"},
        {u"CHAT_WRITE_FORBIDDEN", u"нельзя писать в этот чат"},
        {u"USER_PRIVACY_RESTRICTED", u"настройки приватности запрещают писать"},
        {u"INPUT_USER_DEACTIVATED", u"аккаунт удалён"},
        {u"YOU_BLOCKED_USER", u"вы заблокировали этого пользователя"},
    };
    for (const Reason &reason : reasons)
        if (error.name() == reason.name)
            return reason.text.toString();
    if (error.category() == TelegramError::Category::NotFound)
        return u"не удалось найти пользователя"_s;
    if (error.name() == u"PEER_ID_INVALID" || error.category() == TelegramError::Category::BadPeer)
        return error.name() + u": " + error.message();
    return {};
}

// The message a hook's failure is shown with.
QString message_of(const std::exception &failure)
{
    if (const auto *telegram = dynamic_cast<const TelegramError *>(&failure))
        return telegram->message();
    return failure_text(failure);
}

// A draft in a chat: where and what the chat kept of it (for a draft already sent, the message).
struct Laid
{
    account::Peer peer;
    QString kept;
    QString recovered; // why an earlier run's draft counts now; empty for a draft laid by this run
};

// What a chat holds when the run comes to it.
enum class Finding {
    Free,         // no draft, or one this program laid: lay
    OwnersDraft,  // a draft the program did not lay: leave it
    EarlierInPlace, // the draft an earlier run meant to lay is there
    EarlierSent,  // ... and was sent since
    EarlierLost,  // ... is nowhere: it may never have landed, so it is laid again
};

struct Look
{
    Finding finding = Finding::Free;
    QString kept; // the draft in place, or the message sent
};

// A record could not be written: the run ends before the next draft.
struct Halt
{
    QString message;
    bool laid = false; // the recipient's draft is in the chat
};

// One call of create_drafts: it keeps its summary and its generator; all else is on disk.
class Run
{
public:
    Run(const RunOptions &options, Sleeper &sleeper, const Progress &progress);
    Summary run();

private:
    bool stop_requested() const;
    void emit_event(const Event &event) const;
    Event event(EventKind kind, const sources::Contact &contact) const;
    Event event(EventKind kind, const sources::Contact &contact, const QString &reason) const;

    void stop();
    [[noreturn]] void abort(const QString &reason);
    void record(const sources::Contact &contact) const;
    void skip(const sources::Contact &contact, const QString &problem, const QString &reason, bool recorded);
    void fail(const sources::Contact &contact, const QString &problem, const QString &error);
    void keep(const sources::Contact &contact);
    void halt(const sources::Contact &contact, const Halt &halt);

    QString skip_reason(const sources::Contact &contact) const;
    QString prepared_text(const sources::Contact &contact, const QString &text) const;
    // The recipient's letter before the hooks; none when it is skipped.
    std::optional<QString> letter(const sources::Contact &contact);
    // One recipient, from the skip hook to the done mark; true when a draft was laid, so a pause
    // is owed. Throws Halt, and files::FileError when a skip cannot be recorded.
    bool process(const sources::Contact &contact, qsizetype index, qsizetype total);
    // What was laid, or none when the recipient was passed over. Throws Halt.
    std::optional<Laid> lay_draft(const sources::Contact &contact, const QString &text);
    // Records a draft in the chat: the laid drafts, the done list, the day's count; then its
    // intent goes. Throws Halt.
    void finish(const sources::Contact &contact, const Laid &laid);
    // Reads the chat's draft and, for an earlier run's intent, what became of it. Throws
    // TelegramError.
    Look look_at_chat(const account::Peer &peer);
    // The newest outgoing message, when it is the intended draft sent. Throws TelegramError.
    std::optional<QString> sent_since(const account::Peer &peer, const drafts::LaidDraft &intent);
    // What the chat kept of a draft just laid (the library may normalise it): none when the chat
    // holds no draft; the sent text when the chat cannot be read.
    std::optional<QString> read_back(const account::Peer &peer, const QString &sent);
    // A dry run's look at a chat it knows without resolving; a failed read tells nothing.
    bool previews_owner_draft(const sources::Contact &contact);
    void handle_failure(const sources::Contact &contact, const TelegramError &error);

    template<typename Call>
    auto call_with_flood_retry(Call call) -> decltype(call());
    bool ensure_connected();
    // True when a stop request cut the pause short.
    bool sleep_interruptibly(qint64 seconds);

    const RunOptions &m_options;
    Sleeper &m_sleeper;
    const Progress &m_progress;
    std::optional<QRandomGenerator> m_own_random;
    QRandomGenerator *m_random;
    Summary m_summary;
};

Run::Run(const RunOptions &options, Sleeper &sleeper, const Progress &progress)
    : m_options(options)
    , m_sleeper(sleeper)
    , m_progress(progress)
    , m_random(options.random)
{
    if (!m_random)
        m_random = &m_own_random.emplace(QRandomGenerator::securelySeeded());
}

bool Run::stop_requested() const
{
    return m_options.should_stop && m_options.should_stop();
}

void Run::emit_event(const Event &event) const
{
    if (m_options.on_event)
        m_options.on_event(event);
}

Event Run::event(EventKind kind, const sources::Contact &contact) const
{
    Event event;
    event.kind = kind;
    event.contact = contact;
    return event;
}

Event Run::event(EventKind kind, const sources::Contact &contact, const QString &reason) const
{
    Event made = event(kind, contact);
    made.reason = reason;
    return made;
}

void Run::stop()
{
    m_summary.stopped = true;
    emit_event(Event{.kind = EventKind::Stopped});
}

void Run::abort(const QString &reason)
{
    m_summary.aborted_reason = reason;
    emit_event(Event{.kind = EventKind::Aborted, .reason = reason});
    throw RunAborted(reason);
}

void Run::record(const sources::Contact &contact) const
{
    m_progress.mark_done(contact.source.isEmpty() ? m_options.contacts_file : contact.source,
                         contact.key);
}

void Run::skip(const sources::Contact &contact, const QString &problem, const QString &reason, bool recorded)
{
    ++m_summary.skipped;
    m_summary.problems << contact.label() + u": " + problem;
    emit_event(event(EventKind::Skipped, contact, reason));
    if (recorded)
        record(contact);
}

void Run::fail(const sources::Contact &contact, const QString &problem, const QString &error)
{
    ++m_summary.failed;
    m_summary.problems << contact.label() + u": " + problem;
    Event failed = event(EventKind::Failed, contact);
    failed.error = error;
    emit_event(failed);
}

void Run::keep(const sources::Contact &contact)
{
    ++m_summary.kept;
    m_summary.problems << contact.label() + u": " + OWNER_DRAFT;
    emit_event(event(EventKind::Kept, contact, OWNER_DRAFT));
}

void Run::halt(const sources::Contact &contact, const Halt &halt)
{
    if (halt.laid)
        ++m_summary.created;
    m_summary.halted = halt.message;
    Event halted = event(EventKind::Halted, contact);
    halted.error = halt.message;
    halted.laid = halt.laid;
    emit_event(halted);
}

QString Run::skip_reason(const sources::Contact &contact) const
{
    try {
        return m_options.should_skip(contact);
    } catch (const TaskCancelled &) {
        throw;
    } catch (const std::exception &) {
        return {}; // a hook that cannot tell skips nobody
    }
}

QString Run::prepared_text(const sources::Contact &contact, const QString &text) const
{
    Prepared prepared;
    try {
        prepared = m_options.prepare(contact, text);
    } catch (const TaskCancelled &) {
        throw;
    } catch (const std::exception &failure) {
        Event failed = event(EventKind::PrepareFailed, contact);
        failed.error = message_of(failure);
        emit_event(failed);
        return text;
    }
    if (prepared.text.isEmpty())
        return text;
    if (!prepared.note.isEmpty()) {
        Event done = event(EventKind::Prepared, contact);
        done.note = prepared.note;
        emit_event(done);
    }
    return prepared.text;
}

template<typename Call>
auto Run::call_with_flood_retry(Call call) -> decltype(call())
{
    for (int attempt = 1;; ++attempt) {
        int wait = 0;
        try {
            return call();
        } catch (const TelegramError &error) {
            if (!error.is_flood_wait() || error.seconds() > MAX_FLOOD_WAIT_SECONDS || attempt == 2)
                throw;
            wait = error.seconds();
        }
        emit_event(Event{.kind = EventKind::Flood, .seconds = wait});
        // A stop request does not cut this wait: the call is retried once it is over.
        m_sleeper.sleep_seconds(wait + 5);
    }
}

bool Run::ensure_connected()
{
    account::Client &client = *m_options.client;
    if (client.is_connected())
        return true;
    for (int attempt = 1; attempt <= RECONNECT_ATTEMPTS; ++attempt) {
        emit_event(Event{.kind = EventKind::Reconnect, .attempt = attempt,
                         .attempts = RECONNECT_ATTEMPTS});
        try {
            client.connect();
        } catch (const TaskCancelled &) {
            throw;
        } catch (const std::exception &) {
            // the connected state below is what counts
        }
        if (client.is_connected()) {
            emit_event(Event{.kind = EventKind::Reconnected});
            return true;
        }
        m_sleeper.sleep_seconds(attempt * RECONNECT_PAUSE);
    }
    return false;
}

bool Run::sleep_interruptibly(qint64 seconds)
{
    for (qint64 remaining = seconds; remaining > 0;) {
        if (stop_requested())
            return true;
        m_sleeper.sleep_seconds(1);
        --remaining;
        emit_event(Event{.kind = EventKind::Tick, .seconds = remaining});
    }
    return stop_requested();
}

Look Run::look_at_chat(const account::Peer &peer)
{
    const std::optional<QString> draft
        = call_with_flood_retry([&] { return m_options.client->chat_draft(peer); });
    const bool blank = !draft || draft->trimmed().isEmpty();
    const std::optional<drafts::LaidDraft> laid = m_options.laid->find(peer.id);
    const bool laid_before = !blank && laid && drafts::is_laid(*laid, *draft);
    const std::optional<drafts::LaidDraft> intent = m_options.laid->intent(peer.id);
    if (!intent)
        return {blank || laid_before ? Finding::Free : Finding::OwnersDraft, {}};
    // The record of this very intent's draft, when it got that far.
    const bool recorded = laid && laid->at >= intent->at;
    if (!blank && (drafts::is_laid(*intent, *draft) || (recorded && laid_before)))
        return {Finding::EarlierInPlace, *draft};
    if (blank) {
        if (std::optional<QString> sent = sent_since(peer, *intent))
            return {Finding::EarlierSent, *sent};
        return {Finding::EarlierLost, {}};
    }
    // The owner typed over it, or put a draft of their own there since.
    return {laid_before ? Finding::EarlierLost : Finding::OwnersDraft, {}};
}

std::optional<QString> Run::sent_since(const account::Peer &peer, const drafts::LaidDraft &intent)
{
    const QList<account::Message> newest
        = call_with_flood_retry([&] { return m_options.client->history(peer.id, SENT_LOOKBACK); });
    const auto outgoing = std::find_if(newest.cbegin(), newest.cend(),
                                       [](const account::Message &message) { return message.outgoing; });
    if (outgoing == newest.cend() || !drafts::begins_like(intent, outgoing->text))
        return std::nullopt;
    // An older message that begins alike (the same greeting of an earlier invitation) is not it.
    if (outgoing->time.isValid() && outgoing->time < intent.at.addSecs(-SENT_CLOCK_SLACK_SECONDS))
        return std::nullopt;
    return outgoing->text;
}

std::optional<QString> Run::read_back(const account::Peer &peer, const QString &sent)
{
    try {
        return call_with_flood_retry([&] { return m_options.client->chat_draft(peer); });
    } catch (const TaskCancelled &) {
        throw;
    } catch (const std::exception &) {
        // The draft is laid: what was sent is the best account of it.
        return sent;
    }
}

bool Run::previews_owner_draft(const sources::Contact &contact)
{
    if (!m_options.client || !m_options.laid || !contact.peer)
        return false;
    try {
        return look_at_chat(*contact.peer).finding == Finding::OwnersDraft;
    } catch (const TaskCancelled &) {
        throw;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<Laid> Run::lay_draft(const sources::Contact &contact, const QString &text)
{
    account::Client &client = *m_options.client;
    bool personal = true;
    bool owners = false;
    std::optional<TelegramError> telegram_failure;
    QString unexpected; // the message of any other failure
    std::optional<Laid> laid;
    try {
        account::Peer peer;
        if (contact.peer) {
            peer = *contact.peer; // a folder's chat may be a group or channel: laid as it is
        } else {
            peer = call_with_flood_retry([&] { return client.resolve_username(contact.username); });
            personal = peer.kind == account::PeerKind::User;
        }
        if (personal) {
            const Look look = m_options.laid ? look_at_chat(peer) : Look{};
            switch (look.finding) {
            case Finding::OwnersDraft:
                owners = true;
                break;
            case Finding::EarlierInPlace:
                laid = Laid{peer, look.kept, EARLIER_DRAFT_IN_PLACE};
                break;
            case Finding::EarlierSent:
                laid = Laid{peer, look.kept, EARLIER_DRAFT_SENT};
                break;
            case Finding::EarlierLost:
                emit_event(event(EventKind::Relaying, contact, EARLIER_DRAFT_LOST));
                [[fallthrough]];
            case Finding::Free: {
                // Written down first: a run cut short right after the draft lands still knows it.
                if (m_options.laid)
                    m_options.laid->intend(contact, peer, text);
                call_with_flood_retry([&] { client.save_draft(peer, text); });
                const std::optional<QString> kept
                    = m_options.laid ? read_back(peer, text) : std::optional<QString>(text);
                if (kept && !kept->trimmed().isEmpty())
                    laid = Laid{peer, *kept, {}};
                break;
            }
            }
        }
    } catch (const TaskCancelled &) {
        throw;
    } catch (const files::FileError &failure) {
        throw Halt{failure.message(), false};
    } catch (const TelegramError &error) {
        telegram_failure = error;
    } catch (const Error &error) {
        unexpected = error.message();
    } catch (const std::exception &error) {
        unexpected = QString::fromUtf8(error.what());
    }

    if (!personal) {
        skip(contact, u"по этому username не личный аккаунт"_s, u"не личный аккаунт"_s, true);
        return std::nullopt;
    }
    if (telegram_failure) {
        handle_failure(contact, *telegram_failure);
        return std::nullopt;
    }
    if (!unexpected.isNull()) {
        fail(contact, u"неожиданная ошибка: "_s + unexpected, unexpected);
        return std::nullopt;
    }
    if (owners) {
        keep(contact);
        return std::nullopt;
    }
    if (!laid) {
        // Not marked done: the next run lays it again.
        const QString message = u"Telegram не сохранил черновик: чат остался без него"_s;
        fail(contact, message, message);
    }
    return laid;
}

void Run::finish(const sources::Contact &contact, const Laid &laid)
{
    try {
        if (m_options.laid)
            m_options.laid->remember(contact, laid.peer, laid.kept);
        record(contact);
        m_progress.bump_today();
        // Last: until the done mark is written, the intent tells the next run whose draft it is.
        if (m_options.laid)
            m_options.laid->settle(laid.peer.id);
    } catch (const files::FileError &failure) {
        throw Halt{failure.message(), true};
    }
}

void Run::handle_failure(const sources::Contact &contact, const TelegramError &error)
{
    if (const QString fatal = describe_fatal(error); !fatal.isEmpty())
        abort(fatal);
    if (error.is_flood_wait()) {
        const int minutes = std::max(1, error.seconds() / 60);
        abort(u"Telegram просит подождать %1 мин. Аккаунт упёрся в лимит — на сегодня стоит "
              u"остановиться."_s.arg(minutes));
    }
    if (error.category() == TelegramError::Category::Connection) {
        if (!ensure_connected())
            abort(CONNECTION_LOST);
        fail(contact, u"связь оборвалась, "_s + error.message(), error.message());
        return;
    }
    if (const QString reason = describe_skip(error); !reason.isEmpty()) {
        skip(contact, reason, reason, true);
        return;
    }
    fail(contact, u"неожиданная ошибка "_s + error.name() + u": " + error.message(), error.message());
}

std::optional<QString> Run::letter(const sources::Contact &contact)
{
    const compose::Values values{{u"NAME"_s, contact.name}, {u"USERNAME"_s, contact.username}};
    if (!m_options.column_mode)
        return compose::render(m_options.variants, values, *m_random);
    // The sheet's own text is from outside: what cannot be seen stays out of the letter.
    const QString message = text::visible_text(contact.message, text::LineBreaks::Keep);
    if (text::is_blank(message)) {
        // Not recorded: once the sheet has its text the recipient comes back.
        skip(contact, u"в таблице нет текста"_s, u"в таблице пустая колонка с текстом"_s, false);
        return std::nullopt;
    }
    return compose::substitute(message, values);
}

bool Run::process(const sources::Contact &contact, qsizetype index, qsizetype total)
{
    if (m_options.should_skip) {
        if (const QString reason = skip_reason(contact); !reason.isEmpty()) {
            skip(contact, reason, reason, !m_options.dry_run);
            return false;
        }
    }

    std::optional<QString> text = letter(contact);
    if (!text)
        return false;
    if (m_options.prepare)
        text = prepared_text(contact, *text);

    Event start = event(EventKind::Start, contact);
    start.index = int(index) + 1;
    start.total = int(total);
    start.text = *text;
    emit_event(start);

    const bool too_long = compose::letter_length(*text) > m_options.letter_limit;
    const QString too_long_reason = compose::too_long_reason(m_options.letter_limit);
    if (m_options.dry_run) {
        if (too_long) {
            ++m_summary.too_long;
            emit_event(event(EventKind::TooLong, contact, too_long_reason));
        }
        if (previews_owner_draft(contact))
            keep(contact);
        else
            ++m_summary.created;
        return false;
    }
    if (too_long) {
        // Not recorded: a shorter text reaches them in a later run.
        ++m_summary.too_long;
        skip(contact, too_long_reason, too_long_reason, false);
        return false;
    }
    const std::optional<Laid> laid = lay_draft(contact, *text);
    if (!laid)
        return false;
    finish(contact, *laid);
    ++m_summary.created;
    if (!laid->recovered.isEmpty()) {
        // Nothing was laid this time: no pause is owed.
        emit_event(event(EventKind::Recovered, contact, laid->recovered));
        return false;
    }
    emit_event(event(EventKind::Created, contact));
    return true;
}

Summary Run::run()
{
    const auto &contacts = m_options.contacts;
    if (!contacts.isEmpty()) {
        if (!m_options.dry_run && !m_options.client)
            throw std::invalid_argument("create_drafts: a real run needs a Telegram client");
        if (!m_options.column_mode && m_options.variants.isEmpty())
            throw std::invalid_argument("create_drafts: no text variants");
    }
    const qsizetype total = contacts.size();
    for (qsizetype i = 0; i < total; ++i) {
        const sources::Contact &contact = contacts[i];
        if (stop_requested()) {
            stop();
            return m_summary;
        }
        if (m_options.client && !ensure_connected())
            abort(CONNECTION_LOST);

        bool laid = false;
        try {
            laid = process(contact, i, total);
        } catch (const Halt &halted) {
            halt(contact, halted);
            return m_summary;
        } catch (const files::FileError &failure) {
            // A done mark of a skipped recipient: nothing was laid for them.
            halt(contact, Halt{failure.message(), false});
            return m_summary;
        }
        if (!laid || i == total - 1)
            continue;
        const auto [low, high] = std::minmax(m_options.delay_range.first, m_options.delay_range.second);
        const qint64 seconds = m_random->bounded(low, high + 1);
        emit_event(Event{.kind = EventKind::Pause, .seconds = seconds});
        if (sleep_interruptibly(seconds)) {
            stop();
            return m_summary;
        }
    }
    return m_summary;
}

} // namespace

Summary create_drafts(const RunOptions &options, Sleeper &sleeper, const Progress &progress)
{
    return Run(options, sleeper, progress).run();
}

} // namespace marlinde::runs
