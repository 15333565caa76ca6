/*
 * Turns a chosen recipient source into a checked run plan, and turns the run's events and final
 * summary into log lines and progress text. check_start refuses with a message box or returns a
 * Plan; it relies on pending, which drops excluded recipients and those already on their source's
 * done list. RunFeed lives for one run and keeps a done counter that each Start event resets from
 * the run's index, so a missed event cannot leave it off for long. After the run, summary_lines
 * and final_progress_text read the Summary. text_hook builds the per-recipient text hook from a
 * stored hand edit and an optional preparation.
 */
#include "core/runs/driver.h"

#include "core/account/flood_guard.h"
#include "core/common/errors.h"
#include "core/common/text.h"
#include "core/compose/template_check.h"
#include "core/compose/templates.h"
#include "core/runs/progress.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::runs {

namespace {

// Fills each "{}" with the next value in one pass, so a label holding "%1" or "{}" stays as
// it is.
QString fill(QStringView pattern, std::initializer_list<QString> values)
{
    QString out;
    auto value = values.begin();
    // Scans the pattern left to right, appending values as it goes: "{} из {}" with {"3", "10"}
    // gives "3 из 10". A value is appended without being scanned again, so a "{}" inside a label
    // stays literal. When the values run out, any further "{}" is copied as is, and extra values
    // are ignored.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == u'{' && i + 1 < pattern.size() && pattern.at(i + 1) == u'}'
            && value != values.end()) {
            out += *value++;
            // Steps past the closing brace as well, so "{}" is consumed as a pair.
            ++i;
        } else {
            out += pattern.at(i);
        }
    }
    return out;
}

QString num(qsizetype n)
{
    return QString::number(n);
}

// The done lists hold keys trimmed and lower-cased.
QString done_key(const QString &key)
{
    // "  Anna " and "anna" are the same recipient on a done list.
    return key.trimmed().toLower();
}

Refusal information(const QString &title, const QString &text)
{
    return {BoxKind::Information, title, text};
}

QString no_recipients_text(SourceMode mode)
{
    switch (mode) {
    case SourceMode::Sheet: return u"Сначала прочитайте таблицу."_s;
    case SourceMode::TgFolder: return u"Сначала загрузите папки и выберите одну."_s;
    case SourceMode::Segment:
        return u"Выберите сегмент. Если список пуст — определите типы на вкладке «Контакты»."_s;
    }
    Q_UNREACHABLE();
    return {};
}

// A whole number after trimming, as typed in the batch field; none for anything else.
// Numbers too long for the counter still count, as "all" or "below 1".
std::optional<qint64> whole_number(const QString &typed)
{
    // The \z anchor also refuses a trailing newline. "+7" passes, while "7 people" and "" return
    // none.
    static const QRegularExpression whole(u"^[+-]?[0-9]+\\z"_s);
    const QString trimmed = typed.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    if (ok)
        return number;
    // toLongLong fails only on overflow here, since the pattern already matched.
    // "99999999999999999999" becomes the maximum and takes every pending recipient, while a long
    // negative number becomes the minimum and is later raised to 1.
    return trimmed.startsWith(u'-') ? std::numeric_limits<qint64>::min()
                                    : std::numeric_limits<qint64>::max();
}

LogLine line(LogLevel level, QString text)
{
    return {level, std::move(text)};
}

// What the template check finds in the variants, one line each; empty when nothing.
QString template_remarks(const QStringList &variants, bool personalise, const compose::Room &room)
{
    // At most this many warnings go into the listing.
    constexpr qsizetype most = 10;
    QList<compose::Warning> warnings;
    for (const QString &variant : variants)
        warnings << compose::check_template(variant, personalise, room);
    return compose::listing(warnings, most);
}

} // namespace

QList<sources::Contact> pending(const QList<sources::Contact> &recipients, const QSet<QString> &excluded,
                       const Progress &progress)
{
    // Caches each source's done list, so a source with many recipients is loaded from progress
    // only once.
    QHash<QString, QSet<QString>> done_by_source;
    QList<sources::Contact> left;
    for (const sources::Contact &contact : recipients) {
        // Exclusion compares the raw key, while the done list below compares the trimmed,
        // lower-cased key.
        if (excluded.contains(contact.key))
            continue;
        auto done = done_by_source.find(contact.source);
        if (done == done_by_source.end())
            done = done_by_source.insert(contact.source, progress.load_done(contact.source));
        if (!done->contains(done_key(contact.key)))
            left << contact;
    }
    return left;
}

Counts counts(const std::optional<QList<sources::Contact>> &recipients, const QString &label,
              const QSet<QString> &excluded, const Progress &progress)
{
    // With no recipients the counts stay default, and the done lists are not read.
    if (!recipients)
        return {};
    const auto left = pending(*recipients, excluded, progress).size();
    return {recipients, label, int(recipients->size()), int(left)};
}

SourceMode source_mode(const QString &name)
{
    if (name == u"tgfolder")
        return SourceMode::TgFolder;
    if (name == u"segment")
        return SourceMode::Segment;
    // Every other name, the empty one included, means the sheet.
    return SourceMode::Sheet;
}

compose::Room letter_room(const QList<sources::Contact> &recipients, qsizetype limit)
{
    // Tracks the longest name and username across all recipients, measured in UTF-16 units, so the
    // template check can judge the worst-case letter against the limit.
    compose::Room room{.limit = limit};
    for (const sources::Contact &contact : recipients) {
        room.longest_name = std::max(room.longest_name, contact.name.size());
        room.longest_username = std::max(room.longest_username, contact.username.size());
    }
    return room;
}

StartCheck check_start(const StartInput &input, const Progress &progress)
{
    StartCheck check{{}, Refusal{}};
    // Stores the refusal and returns a copy of the whole check, so warnings gathered before the
    // refusal still reach the caller.
    auto refuse = [&check](Refusal refusal) {
        check.outcome = std::move(refusal);
        return check;
    };

    if (!input.recipients)
        return refuse(information(u"Нет контактов"_s, no_recipients_text(input.source_mode)));
    const QList<sources::Contact> &recipients = *input.recipients;
    if (recipients.isEmpty())
        return refuse(information(u"Пусто"_s, u"В этом источнике нет ни одного человека."_s));

    QStringList variants;
    QString remarks;
    if (input.column_mode) {
        if (input.source_mode != SourceMode::Sheet)
            return refuse(information(u"Только для таблицы"_s,
                                      u"Текст из колонки берётся только при работе с таблицей."_s));
        // Blank messages are counted before anything else: all blank refuses the start, and only
        // some blank adds one warning with their count.
        const auto blank = std::count_if(recipients.begin(), recipients.end(),
                                         [](const sources::Contact &c) { return text::is_blank(c.message); });
        if (blank == recipients.size())
            return refuse(information(u"Нет колонки с текстом"_s,
                                      u"В таблице не нашлось колонки с текстом сообщения.\n\n"
                                      u"Назовите её «Сообщение» или «Текст» — программа подхватит её сама."_s));
        if (blank > 0)
            check.warnings << line(LogLevel::Warn,
                                   fill(u"У {} человек в таблице пустой текст — их пропущу.", {num(blank)}));
    } else {
        variants = input.variants;
        if (variants.isEmpty())
            return refuse(information(u"Пусто"_s, u"Напишите текст сообщения."_s));
        const QStringList missing = compose::missing_placeholders(variants);
        if (!missing.isEmpty())
            check.warnings << line(LogLevel::Warn, u"В тексте нет {NAME}: "_s + missing.join(u", "_s)
                                                       + u". Имя подставляться не будет."_s);
        // Remarks are gathered for dry and real runs alike: a dry run logs them as a warning, and
        // a real run asks about them below.
        remarks = template_remarks(variants, input.personalise, input.room);
        if (input.dry_run && !remarks.isEmpty())
            check.warnings << line(LogLevel::Warn, u"Проверьте текст:\n"_s + remarks);
    }

    // The batch size is parsed before the done lists are read, so a typo is reported even when
    // everyone is already done.
    const std::optional<qint64> size = whole_number(input.batch_size);
    if (!size)
        return refuse({BoxKind::Error, u"Ошибка"_s, u"Размер партии должен быть числом."_s});

    const QList<sources::Contact> left = pending(recipients, input.excluded, progress);
    if (left.isEmpty())
        return refuse(information(u"Всё пройдено"_s,
                                  u"Здесь черновики уже сделаны всем.\nСбросить отметки можно в настройках."_s));

    Plan plan;
    // Clamps the typed size to between 1 and the number pending, keeping recipient order. With 12
    // pending, a size of 0 takes 1, a size of 5 takes the first 5, and a size of 50 takes all 12.
    plan.batch = left.first(qsizetype(std::min<qint64>(std::max<qint64>(*size, 1), left.size())));
    plan.variants = variants;
    // Counts everyone still pending, not just this batch, and feeds the head line's "of N
    // remaining".
    plan.pending = int(left.size());

    // Login, the template question and the daily limit apply only to real runs, since a dry run
    // may run without a client.
    if (!input.dry_run) {
        if (!input.logged_in)
            return refuse(information(u"Нужен вход"_s, u"Сначала войдите в Telegram."_s));
        if (!remarks.isEmpty())
            plan.template_question = Question{u"Проверьте текст"_s,
                                              u"В тексте есть места, которые могут выйти не так, как задумано:\n\n"_s
                                                  + remarks + u"\n\nВсё равно продолжить?"_s};
        // Summed in 64 bits. With 40 drafts today, a batch of 15 and a limit of 50, the sum of 55
        // asks the question, while a sum of exactly 50 does not.
        const qint64 sum = qint64(input.today_count) + plan.batch.size();
        if (sum > input.daily_limit)
            plan.limit_question = Question{
                u"Превышение лимита"_s,
                fill(u"Получится {} черновиков за сегодня при мягком лимите {}.\n\n"
                     u"Чем больше однотипных обращений к незнакомым людям, тем выше шанс получить "
                     u"ограничение аккаунта.\n\n"
                     u"Всё равно продолжить?",
                     {num(sum), num(input.daily_limit)})};
    }

    plan.head_lines = {
        line(LogLevel::Plain, {}),
        line(LogLevel::Head, fill(u"{}: {} из {} оставшихся · {}",
                                  {input.dry_run ? u"Пробный прогон"_s : u"Создание черновиков"_s,
                                   num(plan.batch.size()), num(plan.pending), input.label})),
    };
    check.outcome = std::move(plan);
    return check;
}

LogLine stop_line()
{
    return line(LogLevel::Warn, u"Останавливаюсь после текущего контакта..."_s);
}

RunFeed::RunFeed(int total, bool dry_run)
    : m_total(total)
    , m_dry_run(dry_run)
{
}

FeedUpdate RunFeed::on_event(const Event &event)
{
    using enum EventKind;
    const QString label = event.contact.label();
    FeedUpdate update;
    switch (event.kind) {
    case EventKind::Start:
        // Resyncs the counter from the event: index 3 means two recipients are finished.
        m_done = event.index - 1;
        update.progress = ProgressUpdate{m_total, m_done,
                                         fill(u"{} из {} · {}", {num(event.index), num(m_total), label})};
        // A dry run logs every letter, shortened by logged_letter, under a heading with the label
        // and name.
        if (m_dry_run) {
            const QString name = event.contact.name.isEmpty() ? u"без имени"_s : event.contact.name;
            update.lines = {line(LogLevel::Plain, {}), line(LogLevel::Head, fill(u"{} ({})", {label, name})),
                            line(LogLevel::Plain, logged_letter(event.text))};
        }
        break;
    case EventKind::Created:
        ++m_done;
        update.progress = ProgressUpdate{m_total, m_done, fill(u"{} из {} готово", {num(m_done), num(m_total)})};
        update.lines = {line(LogLevel::Ok, fill(u"{} — черновик создан", {label}))};
        break;
    // These advance the counter without new progress text; the next Start or Tick shows the new
    // count.
    case EventKind::Skipped:
    case EventKind::Kept:
        ++m_done;
        update.lines = {line(LogLevel::Warn, fill(u"{} — пропуск: {}", {label, event.reason}))};
        break;
    // A too-long letter is not counted here, and neither is Relaying, because the recipient still
    // ends in another event that counts.
    case EventKind::TooLong:
        update.lines = {line(LogLevel::Warn, u"    "_s + event.reason)};
        break;
    case EventKind::Recovered:
        ++m_done;
        update.progress = ProgressUpdate{m_total, m_done, fill(u"{} из {} готово", {num(m_done), num(m_total)})};
        update.lines = {line(LogLevel::Ok, fill(u"{} — {}", {label, event.reason}))};
        break;
    case EventKind::Relaying:
        update.lines = {line(LogLevel::Warn, fill(u"{} — {}", {label, event.reason}))};
        break;
    case EventKind::Halted:
        // A halt counts the recipient only when its draft is already in the chat.
        if (event.laid)
            ++m_done;
        update.lines = {line(LogLevel::Err, fill(event.laid ? u"{} — черновик положен, но записать это не вышло: {}"
                                                            : u"{} — черновик не положен: {}",
                                                 {label, event.error}))};
        break;
    case EventKind::Failed:
        ++m_done;
        update.lines = {line(LogLevel::Err, fill(u"{} — ошибка: {}", {label, event.error}))};
        break;
    case EventKind::Tick:
        update.progress = ProgressUpdate{
            m_total, m_done,
            fill(u"{} из {} готово · следующий через {} с", {num(m_done), num(m_total), num(event.seconds)})};
        break;
    case EventKind::Prepared:
        update.lines = {line(LogLevel::Muted, fill(u"    доработано: {}", {event.note}))};
        break;
    case EventKind::PrepareFailed:
        update.lines = {line(LogLevel::Warn, fill(u"    доработать не вышло ({}), беру заготовку", {event.error}))};
        break;
    case EventKind::Reconnect:
        update.lines = {line(LogLevel::Warn, fill(u"Связь с Telegram пропала — подключаюсь заново ({} из {})...",
                                                  {num(event.attempt), num(event.attempts)}))};
        break;
    case EventKind::Reconnected:
        update.lines = {line(LogLevel::Ok, u"Связь восстановлена, продолжаю."_s)};
        break;
    case EventKind::Flood:
        update.lines = {line(LogLevel::Warn, account::flood_wait_line(event.seconds))};
        break;
    case EventKind::Stopped:
        update.lines = {line(LogLevel::Warn, u"Остановлено."_s)};
        break;
    case EventKind::Aborted:
        update.lines = {line(LogLevel::Err, event.reason)};
        break;
    // Pause logs nothing, since the Tick events carry the countdown.
    case EventKind::Pause:
        break;
    }
    return update;
}

QString logged_letter(const QString &letter)
{
    // Counts code points rather than UTF-16 units, so an emoji counts once. A longer letter is cut
    // to the first LOGGED_LETTER_LENGTH code points and ends with an ellipsis.
    if (text::code_points(letter) <= LOGGED_LETTER_LENGTH)
        return letter;
    return text::first_code_points(letter, LOGGED_LETTER_LENGTH) + u'…';
}

QList<LogLine> summary_lines(const Summary &summary, bool dry_run)
{
    QList<LogLine> lines{line(LogLevel::Plain, {})};
    // A dry run marks nobody done and records no problems, so only the shown, kept and too-long
    // counts are reported.
    if (dry_run) {
        lines << line(LogLevel::Head, fill(u"Показано текстов: {}. Никто не помечен как обработанный.",
                                           {num(summary.created)}));
        if (summary.kept > 0)
            lines << line(LogLevel::Warn, fill(u"Не ляжет из-за вашего черновика в чате: {}.", {num(summary.kept)}));
        if (summary.too_long > 0)
            lines << line(LogLevel::Warn, fill(u"Писем, которые Telegram не примет из-за длины: {}.",
                                               {num(summary.too_long)}));
        return lines;
    }
    lines << line(LogLevel::Head, fill(u"Создано: {} · пропущено: {} · ошибок: {}",
                                       {num(summary.created), num(summary.skipped), num(summary.failed)}));
    if (summary.kept > 0)
        lines << line(LogLevel::Warn, fill(u"Не тронуто чатов с вашим черновиком: {} — они остались в очереди "
                                           u"до следующего прогона.",
                                           {num(summary.kept)}));
    if (!summary.halted.isEmpty())
        lines << line(LogLevel::Err, u"Прогон остановлен: "_s + summary.halted)
              << line(LogLevel::Warn, u"Кому черновик не положен, те остались в очереди: запустите прогон снова, "
                                      u"когда запись заработает."_s);
    // Lists at most the first ten problems, in run order.
    for (const QString &problem : summary.problems.first(std::min<qsizetype>(summary.problems.size(), 10)))
        lines << line(LogLevel::Muted, u"  "_s + problem);
    if (summary.created > 0)
        lines << line(LogLevel::Muted,
                      u"Черновики лежат в диалогах Telegram — проверьте текст и отправьте руками."_s);
    return lines;
}

QString final_progress_text(const std::optional<Summary> &summary, int total)
{
    // No summary means the run ended by exception rather than returning.
    if (!summary)
        return u"Прервано"_s;
    const QString processed = num(summary->processed());
    // Processed counts created, skipped, failed and kept, so too-long letters do not raise the
    // figure.
    if (summary->stopped || !summary->halted.isEmpty())
        return fill(u"Остановлено на {} из {}", {processed, num(total)});
    return fill(u"Готово: {} из {}", {processed, num(total)});
}

QString failure_message(const std::exception &failure)
{
    // An abort's reason is shown as given; any other failure goes through describe_failure.
    if (const auto *aborted = dynamic_cast<const RunAborted *>(&failure))
        return aborted->reason();
    return describe_failure(failure);
}

PrepareHook text_hook(StoredEdit stored_edit, bool personalise, PrepareHook preparation)
{
    return [stored_edit = std::move(stored_edit), personalise,
            preparation = std::move(preparation)](const sources::Contact &contact, const QString &text) {
        // The stored-edit lookup may be empty, and an edit that is blank after trimming counts as
        // none.
        const QString edit = stored_edit ? stored_edit(contact).trimmed() : QString();
        // A hand edit wins over personalisation and is returned with the HAND_EDITED note.
        if (!edit.isEmpty())
            return Prepared{edit, HAND_EDITED};
        if (personalise && preparation)
            return preparation(contact, text);
        // An empty Prepared keeps the rendered text, as the Prepared type requires.
        return Prepared{};
    };
}

} // namespace marlinde::runs
