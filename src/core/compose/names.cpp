/*
 * Knows Russian first names and their gender, finds such names in chat titles and turns
 * Latin-script names into Cyrillic. All name sets hold lower-case words and are built once from
 * the constant arrays when the program loads. to_cyrillic tries a table of exceptions, then a list
 * of non-person words, then an abbreviation test, then rules: it replaces an ending, letter groups
 * and finally single letters. in_title splits a title and passes each piece through to_cyrillic
 * before the FIRST_NAMES test. trusted compares the gender of a suggested name with the names in
 * the title.
 */
#include "core/compose/names.h"

#include "core/common/text.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

namespace marlinde::compose {

namespace {

// The vocabulary in its three parts; FIRST_NAMES joins them, FEMALE reuses the female full forms.
constexpr QStringView MALE_FULL_FORMS[] = {
    u"александр", u"алексей", u"анатолий", u"андрей", u"антон", u"аркадий", u"арсений",
    u"артем", u"артём", u"артур", u"богдан", u"борис", u"вадим", u"валентин", u"валерий",
    u"василий", u"виктор", u"виталий", u"владимир", u"владислав", u"вячеслав", u"геннадий",
    u"георгий", u"герман", u"глеб", u"григорий", u"давид", u"даниил", u"данил", u"данила",
    u"денис", u"дмитрий", u"евгений", u"егор", u"иван", u"игорь", u"илья", u"кирилл",
    u"константин", u"лев", u"леонид", u"максим", u"марк", u"матвей", u"михаил", u"никита",
    u"николай", u"олег", u"павел", u"пётр", u"петр", u"роман", u"руслан", u"рустам",
    u"семён", u"семен", u"сергей", u"станислав", u"степан", u"тимофей", u"тимур", u"фёдор",
    u"федор", u"филипп", u"эдуард", u"юрий", u"яков", u"ярослав", u"гевог", u"геворг",
    u"ильдар", u"айрат", u"ринат", u"марат", u"наиль", u"рафаэль"
};

// Used twice: in FIRST_NAMES and in FEMALE.
constexpr QStringView FEMALE_FULL_FORMS[] = {
    u"алина", u"алла", u"анастасия", u"ангелина", u"анна", u"антонина", u"валентина",
    u"валерия", u"варвара", u"вера", u"вероника", u"виктория", u"галина", u"дарья", u"диана",
    u"дина", u"екатерина", u"елена", u"елизавета", u"жанна", u"зинаида", u"инна", u"ирина",
    u"карина", u"кристина", u"ксения", u"лариса", u"лидия", u"любовь", u"людмила",
    u"маргарита", u"марина", u"мария", u"надежда", u"наталия", u"наталья", u"нина", u"оксана",
    u"ольга", u"полина", u"раиса", u"регина", u"светлана", u"снежана", u"софия", u"софья",
    u"таисия", u"тамара", u"татьяна", u"ульяна", u"юлия", u"яна", u"алёна", u"алена",
    u"эльвира", u"гульнара", u"диляра", u"лилия", u"камила", u"аида", u"арина", u"евгения"
};

// Holds both genders. gender tells them apart through FEMALE, MALE_ENDING_IN_VOWEL and AMBIGUOUS,
// not through this list.
constexpr QStringView SHORT_FORMS[] = {
    u"ваня", u"саша", u"серёжа", u"сережа", u"дима", u"вася", u"коля", u"петя", u"женя",
    u"миша", u"гриша", u"толя", u"костя", u"витя", u"слава", u"юра", u"рома", u"лёша",
    u"леша", u"тоха", u"тёма", u"тема", u"стас", u"макс", u"лена", u"катя", u"маша",
    u"даша", u"таня", u"оля", u"наташа", u"настя", u"света", u"ира", u"люда", u"галя",
    u"зина", u"тася", u"юля", u"алиса", u"ася"
};

// A fold over any number of arrays. Words listed in more than one of them ("лена" is in
// SHORT_FORMS and FEMALE_EXTRA) collapse into one entry.
template<typename... Lists>
QSet<QString> set_of(const Lists &...lists)
{
    QSet<QString> set;
    auto add = [&set](const auto &list) {
        for (QStringView name : list)
            set.insert(name.toString());
    };
    (add(lists), ...);
    return set;
}

} // namespace

// Lookups must be made with a lower-cased word, as every entry is lower case.
const QSet<QString> FIRST_NAMES = set_of(MALE_FULL_FORMS, FEMALE_FULL_FORMS, SHORT_FORMS);

// Lower-case Latin words that to_cyrillic refuses. It checks them only after EXCEPTIONS, so a word
// in both is still translated.
const QSet<QString> NOT_PEOPLE = { u"support"_s, u"manager"_s, u"office"_s, u"agency"_s, u"studio"_s,
    u"development"_s, u"service"_s, u"services"_s, u"solution"_s, u"solutions"_s, u"entertainment"_s,
    u"club"_s, u"store"_s, u"bag"_s, u"lounge"_s, u"house"_s, u"group"_s, u"media"_s, u"digital"_s, u"tech"_s,
    u"team"_s, u"shop"_s, u"bot"_s, u"admin"_s, u"assistant"_s, u"assistance"_s, u"central"_s, u"sales"_s,
    u"marketing"_s, u"partner"_s, u"project"_s, u"conf"_s, u"events"_s, u"event"_s, u"school"_s, u"academy"_s,
    u"consulting"_s, u"company"_s, u"corp"_s, u"guest"_s, u"cloud"_s, u"labs"_s, u"lab"_s, u"dev"_s,
    u"devs"_s, u"online"_s, u"expo"_s, u"forum"_s, u"awards"_s, u"summit"_s };

const QSet<QString> HONORIFICS = { u"dr"_s, u"mr"_s, u"mrs"_s, u"ms"_s, u"prof"_s, u"sir"_s };

namespace {

constexpr QStringView FEMALE_EXTRA[] = {
    u"нинель",
    // short forms, some of them unknown to FIRST_NAMES
    u"лена", u"катя", u"маша", u"даша", u"таня", u"оля", u"наташа", u"настя", u"света",
    u"ира", u"люда", u"галя", u"зина", u"тася", u"юля", u"алиса", u"ася", u"поля",
    u"соня", u"женя"
};

const QSet<QString> FEMALE = set_of(FEMALE_FULL_FORMS, FEMALE_EXTRA);

// Male names that end like female ones, so the ending alone cannot tell.
const QSet<QString> MALE_ENDING_IN_VOWEL = { u"никита"_s, u"илья"_s, u"лёша"_s, u"леша"_s, u"дима"_s,
    u"вася"_s, u"коля"_s, u"петя"_s, u"миша"_s, u"гриша"_s, u"толя"_s, u"костя"_s, u"витя"_s, u"юра"_s,
    u"рома"_s, u"тёма"_s, u"тема"_s, u"данила"_s, u"серёжа"_s, u"сережа"_s, u"тоха"_s };

// gender checks these before anything else. "женя" is also in FEMALE and "саша" and "слава" are in
// FIRST_NAMES, but all of them give no gender.
const QSet<QString> AMBIGUOUS = { u"саша"_s, u"женя"_s, u"валя"_s, u"слава"_s };

// Two to twenty Latin letters or hyphens. \z anchors at the very end, so a trailing newline does
// not match.
const QString LATIN_WORD = u"^[A-Za-z\\-]{2,20}\\z"_s;
// Runs of white space, square brackets, parentheses, bars, slashes, commas and middle dots
// separate the pieces of a title.
const QString TITLE_SPLIT = u'[' + text::WHITE_SPACE + u"\\[\\]()|/,·]+"_s;

// Latin names whose Cyrillic form does not follow from the rules, grouped by that form.
const QHash<QString, QString> EXCEPTIONS = [] {
    // Written grouped by Cyrillic form. The loop below turns the groups into a key-to-form table.
    // Keys must be lower case, because to_cyrillic looks up the lower-cased word.
    const std::initializer_list<std::pair<QString, QStringList>> groups = {
        { u"Юрий"_s, { u"yuri"_s, u"yury"_s, u"yuriy"_s, u"iurii"_s } },
        { u"Наталья"_s, { u"nataly"_s, u"natalia"_s, u"natalya"_s, u"natalie"_s } },
        { u"Наташа"_s, { u"natasha"_s } }, { u"Мария"_s, { u"maria"_s, u"mariya"_s } },
        { u"Юлия"_s, { u"julia"_s, u"yulia"_s, u"juliya"_s } },
        { u"Евгений"_s, { u"evgeny"_s, u"evgeniy"_s, u"eugene"_s, u"eugeny"_s } },
        { u"Георгий"_s, { u"george"_s, u"georgy"_s } },
        { u"Александр"_s,
            { u"alex"_s, u"alexander"_s, u"aleksandr"_s, u"aleksander"_s, u"alexandr"_s, u"sander"_s } },
        { u"Саша"_s, { u"sasha"_s } }, { u"Александра"_s, { u"alexandra"_s } },
        { u"Михаил"_s, { u"michael"_s } }, { u"Майк"_s, { u"mike"_s } }, { u"Миша"_s, { u"misha"_s } },
        { u"Джон"_s, { u"john"_s } }, { u"Джеймс"_s, { u"james"_s } }, { u"Джейн"_s, { u"jane"_s } },
        { u"Андрей"_s, { u"andrew"_s, u"andrey"_s, u"andrei"_s } },
        { u"Николай"_s, { u"nikolay"_s, u"nikolai"_s } }, { u"Коля"_s, { u"kolya"_s } },
        { u"Дмитрий"_s, { u"dmitry"_s, u"dmitri"_s } }, { u"Дима"_s, { u"dima"_s } },
        { u"Анатолий"_s, { u"anatoly"_s } }, { u"Валерий"_s, { u"valery"_s } },
        { u"Виталий"_s, { u"vitaly"_s } }, { u"Аркадий"_s, { u"arkady"_s } },
        { u"Геннадий"_s, { u"gennady"_s } }, { u"Василий"_s, { u"vasily"_s } },
        { u"Григорий"_s, { u"grigory"_s } }, { u"Сергей"_s, { u"sergy"_s, u"serge"_s } },
        { u"Пётр"_s, { u"peter"_s, u"petr"_s, u"pyotr"_s } }, { u"Елена"_s, { u"elena"_s, u"helen"_s } },
        { u"Лена"_s, { u"lena"_s } }, { u"Ксения"_s, { u"ksenia"_s, u"kseniya"_s, u"kseniia"_s } },
        { u"Оксана"_s, { u"oxana"_s } }, { u"Татьяна"_s, { u"tatyana"_s, u"tatiana"_s } },
        { u"Таня"_s, { u"tanya"_s } }, { u"Дарья"_s, { u"daria"_s, u"darya"_s } },
        { u"София"_s, { u"sofia"_s } }, { u"Анастасия"_s, { u"anastasia"_s, u"anastasiya"_s } },
        { u"Настя"_s, { u"nastya"_s, u"nastia"_s } }, { u"Ольга"_s, { u"olga"_s } },
        { u"Любовь"_s, { u"liubov"_s, u"lyubov"_s } }, { u"Илья"_s, { u"ilya"_s, u"iliya"_s, u"ilia"_s } },
        { u"Артемий"_s, { u"artemy"_s } }, { u"Арсений"_s, { u"arseny"_s } },
        { u"Тимофей"_s, { u"timofey"_s } }, { u"Катя"_s, { u"kate"_s, u"katya"_s, u"katia"_s } },
        { u"Катерина"_s, { u"katerina"_s } }, { u"Артём"_s, { u"artem"_s, u"artyom"_s } },
        { u"Семён"_s, { u"semyon"_s } }, { u"Фёдор"_s, { u"fedor"_s, u"fyodor"_s } },
        { u"Алёна"_s, { u"alena"_s } }, { u"Алексей"_s, { u"aleksey"_s, u"alexei"_s } },
        { u"Лиза"_s, { u"liza"_s } }, { u"Вячеслав"_s, { u"viacheslav"_s, u"vyacheslav"_s } },
        { u"Эдуард"_s, { u"eduard"_s, u"edward"_s } }, { u"Эдвин"_s, { u"edwin"_s } },
        { u"Эльвира"_s, { u"elvira"_s } }, { u"Элла"_s, { u"ella"_s } }, { u"Элли"_s, { u"ellie"_s } },
        { u"Эллина"_s, { u"ellina"_s } }, { u"Эмиль"_s, { u"emil"_s } }, { u"Эльдар"_s, { u"eldar"_s } },
        { u"Эдгар"_s, { u"edgar"_s } }, { u"Крис"_s, { u"chris"_s } }, { u"Кристина"_s, { u"christina"_s } },
        { u"Кристофер"_s, { u"christopher"_s } }, { u"Энтони"_s, { u"anthony"_s } },
        { u"Артур"_s, { u"arthur"_s } }, { u"Женя"_s, { u"jenya"_s, u"zhenya"_s, u"zhenia"_s } },
        { u"Юля"_s, { u"juli"_s, u"jul"_s } }, { u"Джейкоб"_s, { u"jacob"_s } }, { u"Джек"_s, { u"jack"_s } },
        { u"Джим"_s, { u"jim"_s } }, { u"Джо"_s, { u"joe"_s } }, { u"Алиса"_s, { u"alice"_s, u"alisa"_s } },
        { u"Олеся"_s, { u"olesia"_s, u"olesya"_s } }, { u"Ульяна"_s, { u"uliana"_s, u"ulyana"_s } },
        { u"Софи"_s, { u"sophie"_s } }, { u"Мари"_s, { u"marie"_s } }, { u"Ирина"_s, { u"irene"_s } },
        { u"Валерия"_s, { u"valerie"_s } }, { u"Евгения"_s, { u"eugenia"_s } },
        { u"Кирилл"_s, { u"cyril"_s, u"kirill"_s, u"kiryl"_s } }, { u"Ильяс"_s, { u"ilyas"_s, u"ilias"_s } },
        { u"Альберт"_s, { u"albert"_s } }, { u"Альвина"_s, { u"alvina"_s } },
        { u"Айнур"_s, { u"ainur"_s, u"aynur"_s } }, { u"Галымжан"_s, { u"galymzhan"_s } },
        { u"Нил"_s, { u"neil"_s } }, { u"Анжелика"_s, { u"anzhelika"_s } }, { u"Оля"_s, { u"olya"_s } },
        { u"Соня"_s, { u"sonya"_s } }, { u"Надя"_s, { u"nadya"_s, u"nadia"_s } },
        { u"Вика"_s, { u"vika"_s } }, { u"Аня"_s, { u"anya"_s } }, { u"Лера"_s, { u"lera"_s } },
        { u"Толя"_s, { u"tolya"_s } }
    };
    QHash<QString, QString> table;
    for (const auto &[form, keys] : groups) {
        for (const QString &key : keys)
            table.insert(key, form);
    }
    return table;
}();

using Rule = std::pair<QStringView, QStringView>;

// Name endings; the first that fits wins.
constexpr std::array ENDINGS = { Rule { u"iia", u"ия" }, Rule { u"iya", u"ия" }, Rule { u"yia", u"ия" },
    Rule { u"ia", u"ия" }, Rule { u"ya", u"я" }, Rule { u"ii", u"ий" }, Rule { u"iy", u"ий" },
    Rule { u"yi", u"ий" }, Rule { u"ei", u"ей" }, Rule { u"ey", u"ей" }, Rule { u"ay", u"ай" },
    Rule { u"ai", u"ай" }, Rule { u"oi", u"ой" } };

// Letter groups, applied one after another in this order: longer groups come before
// the shorter ones they contain ("shch" before "sh", "chr" before "ch").
constexpr std::array DIGRAPHS = { Rule { u"shch", u"щ" }, Rule { u"sch", u"щ" }, Rule { u"zh", u"ж" },
    Rule { u"kh", u"х" }, Rule { u"chr", u"кр" }, Rule { u"ch", u"ч" }, Rule { u"sh", u"ш" },
    Rule { u"ts", u"ц" }, Rule { u"yu", u"ю" }, Rule { u"ya", u"я" }, Rule { u"yo", u"ё" },
    Rule { u"ye", u"е" }, Rule { u"iy", u"ий" }, Rule { u"ey", u"ей" }, Rule { u"ay", u"ай" },
    Rule { u"oy", u"ой" }, Rule { u"uy", u"уй" }, Rule { u"ee", u"и" }, Rule { u"ph", u"ф" },
    Rule { u"ck", u"к" }, Rule { u"x", u"кс" }, Rule { u"th", u"т" }, Rule { u"ja", u"я" },
    Rule { u"ju", u"ю" }, Rule { u"jo", u"йо" }, Rule { u"j", u"дж" } };

// The remaining letters; "x" and "j" never remain after DIGRAPHS.
constexpr std::array<std::pair<char16_t, char16_t>, 24> SINGLE
    = { { { u'a', u'а' }, { u'b', u'б' }, { u'c', u'к' }, { u'd', u'д' }, { u'e', u'е' }, { u'f', u'ф' },
        { u'g', u'г' }, { u'h', u'х' }, { u'i', u'и' }, { u'k', u'к' }, { u'l', u'л' }, { u'm', u'м' },
        { u'n', u'н' }, { u'o', u'о' }, { u'p', u'п' }, { u'q', u'к' }, { u'r', u'р' }, { u's', u'с' },
        { u't', u'т' }, { u'u', u'у' }, { u'v', u'в' }, { u'w', u'в' }, { u'y', u'и' }, { u'z', u'з' } } };

// SINGLE indexed by letter, a..z; zero where no letter is given.
constexpr std::array<char16_t, 26> SINGLE_BY_LETTER = [] {
    // Letters that SINGLE leaves out ("j", "x") stay zero, and letters_to_cyrillic drops them.
    std::array<char16_t, 26> table {};
    for (const auto &[latin, cyrillic] : SINGLE)
        table[static_cast<std::size_t>(latin - u'a')] = cyrillic;
    return table;
}();

// The first word of an already trimmed text, split at Unicode white space.
QString first_word(const QString &text)
{
    qsizetype end = 0;
    // Stops at the first character QChar::isSpace takes; an empty text gives an empty word.
    while (end < text.size() && !text[end].isSpace())
        ++end;
    return text.first(end);
}

QString upper_first(const QString &text)
{
    // Only the first code point changes; unlike text::capitalised, the rest keeps its case.
    const QString first = text::first_code_points(text, 1);
    return first.toUpper() + text.sliced(first.size());
}

bool is_all_upper(const QString &word)
{
    // True only when there is no lower-case letter and at least one upper-case one, so "--" or
    // "42" gives false.
    bool cased = false;
    for (const QChar c : word) {
        if (c.isLower())
            return false;
        cased = cased || c.isUpper();
    }
    return cased;
}

bool has_letter(const QString &word)
{
    for (const QChar c : word) {
        if (c.isLetter())
            return true;
    }
    return false;
}

QString letters_to_cyrillic(QString stem)
{
    // The rules run in turn over the whole stem, and each sees what the earlier ones made. For
    // example, "mikhail" matches no ending, "kh" turns it into "miхail", and the single letters
    // then give "михаил".
    for (const auto &[latin, cyrillic] : DIGRAPHS)
        stem.replace(latin.data(), latin.size(), cyrillic.data(), cyrillic.size());

    QString result;
    result.reserve(stem.size());
    for (const QChar c : std::as_const(stem)) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') {
            const char16_t mapped = SINGLE_BY_LETTER[static_cast<std::size_t>(u - u'a')];
            if (mapped != u'\0')
                result.append(QChar(mapped));
        } else if (u == u'-' || u >= 0x80) {
            result.append(c);
        }
    }
    return result;
}

} // namespace

QString strip_trim(const QString &word)
{
    return text::strip(word, TRIM);
}

bool is_first_name(const QString &word)
{
    // Dots and commas are stripped from the ends only, so "Иван." counts but "Ив.ан" does not.
    return FIRST_NAMES.contains(text::strip(word.trimmed().toLower(), u".,"));
}

QString gender(const QString &name)
{
    // Trimmed again after stripping, because stripping can leave blanks behind. For example, "
    // Иван , " becomes "иван ," and then "иван " and then "иван".
    const QString word = first_word(text::strip(name.trimmed().toLower(), u".,").trimmed());
    // The order decides the answer: ambiguous names first, then female, then male. An unknown word
    // gives an empty result.
    if (word.isEmpty() || AMBIGUOUS.contains(word))
        return {};
    if (FEMALE.contains(word))
        return u"ж"_s;
    // Every FIRST_NAMES word that reaches this test is male, since the female full and short forms
    // have already matched FEMALE.
    if (MALE_ENDING_IN_VOWEL.contains(word) || FIRST_NAMES.contains(word))
        return u"м"_s;
    return {};
}

QStringList in_title(const QString &title)
{
    static const QRegularExpression split(TITLE_SPLIT, QRegularExpression::UseUnicodePropertiesOption);
    QStringList found;
    // SkipEmptyParts keeps separators at the ends from yielding empty pieces.
    for (const QString &part : title.split(split, Qt::SkipEmptyParts)) {
        const QString piece = strip_trim(part).toLower();
        if (piece.isEmpty())
            continue;
        // Pieces that are already Cyrillic, or are not a Latin word, come back empty and are
        // tested as they stand. For example, "Иван | Dev" yields "иван", while "dev" is a
        // NOT_PEOPLE word and fails the name test.
        QString name = to_cyrillic(piece);
        if (name.isEmpty())
            name = piece;
        if (is_first_name(name))
            found.append(name);
    }
    return found;
}

QString trusted(const QString &name, const QString &title)
{
    const QString suggested = name.trimmed();
    if (suggested.isEmpty())
        return {};
    // A name of unknown gender cannot conflict with anything, so it is kept.
    const QString own = gender(suggested);
    if (own.isEmpty())
        return suggested;
    // The first title name of the other gender wins. For example, with name "Анна" and title "Ivan
    // Petrov", "ivan" becomes "Иван", which is male, so "Иван" is returned.
    for (const QString &seen : in_title(title)) {
        const QString other = gender(seen);
        if (!other.isEmpty() && other != own)
            return text::capitalised(seen);
    }
    return suggested;
}

QString to_cyrillic(const QString &word)
{
    static const QRegularExpression latin_word(LATIN_WORD);
    const QString written = strip_trim(word.trimmed());
    // A run of hyphens passes the pattern but names nobody.
    if (!latin_word.match(written).hasMatch() || !has_letter(written))
        return {};

    const QString lower = written.toLower();
    // Tested before NOT_PEOPLE and the abbreviation check, so "ALEX" still becomes "Александр".
    if (const auto exception = EXCEPTIONS.constFind(lower); exception != EXCEPTIONS.cend())
        return *exception;
    if (NOT_PEOPLE.contains(lower))
        return {};
    // An abbreviation ("CEO", "IT"); a name written in capitals is lost with them.
    if (is_all_upper(written) && written.size() <= 4)
        return {};

    // The ending is replaced apart from the stem, so no letter group can span the joint.
    QString stem = lower;
    QStringView ending;
    for (const auto &[latin, cyrillic] : ENDINGS) {
        // An ending is taken only when at least two letters stay before it. For example, "vasya"
        // gives "вас" plus "я", and "dmitriy" gives "дмитр" plus "ий".
        if (lower.endsWith(latin) && lower.size() >= latin.size() + 2) {
            stem.chop(latin.size());
            ending = cyrillic;
            break;
        }
    }
    const QString result = letters_to_cyrillic(stem) + ending;
    // Letter groups can shrink a word: "sch" becomes the single "щ", which is refused here.
    if (text::code_points(result) < 2)
        return {};
    // The first code point is upper-cased, giving "Михаил" from "михаил".
    return upper_first(result);
}

} // namespace marlinde::compose
