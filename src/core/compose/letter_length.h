#pragma once

#include <QString>

// How long a letter may be. Telegram takes a message text of at most `message_text_length_max`
// UTF-16 units (an option of the account, 4096 today) and refuses or cuts a longer draft, so a
// letter is measured in those units, before the run rather than during it.
namespace marlinde::compose {

// Until the account says otherwise.
inline constexpr qsizetype DEFAULT_LETTER_LIMIT = 4096;

// What a letter may hold and the longest values its placeholders may get.
struct Room
{
    qsizetype limit = DEFAULT_LETTER_LIMIT;
    qsizetype longest_name = 0;
    qsizetype longest_username = 0;

    bool operator==(const Room &) const = default;
};

// The longest letter one variant can render to, and where in the variant it passes the limit.
struct LongestLetter
{
    qsizetype length = 0; // UTF-16 units
    qsizetype over_at = -1; // index in the variant where the rendering passes room.limit; -1 if never
};

// Every group at its longest alternative and every placeholder at its longest value.
LongestLetter longest_letter(const QString &variant, const Room &room);

// The length of a letter as Telegram counts it.
qsizetype letter_length(const QString &letter);
// "письмо длиннее 4096 знаков — Telegram его не примет"
QString too_long_reason(qsizetype limit);
// "1234 из 4096 знаков", or with " — длиннее, Telegram не примет" when over.
QString length_line(qsizetype length, qsizetype limit);

} // namespace marlinde::compose
