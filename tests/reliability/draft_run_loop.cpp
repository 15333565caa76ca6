// Lays drafts as the window's run does, against a scripted account, until it ends or is killed:
//
//   draft_run_loop <scenario> <data folder> <sheet.csv>
//
// It logs in when the data folder has no session yet, reads the sheet's recipients, prints
// "ready <pending>" and runs the draft engine over everyone still pending, with no pause between
// drafts. At the end it prints "done <created> <kept> <skipped> <failed>", then the reason a
// halted run gave, if any.
#include "core/account/client.h"
#include "core/account/session.h"
#include "core/common/clock.h"
#include "core/common/config.h"
#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/paths.h"
#include "core/drafts/laid_drafts.h"
#include "core/runs/drafts.h"
#include "core/runs/driver.h"
#include "core/runs/progress.h"
#include "core/sources/sheets.h"
#include "telegram/scripted_client.h"

#include <QString>

#include <cstdio>
#include <exception>
#include <memory>

using namespace marlinde;
using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// Pauses of 0 s and no flood waits: nothing to wait for.
class NoWait final : public Sleeper
{
public:
    void sleep_seconds(int) override {}
};

void log_in(account::Client &client, const telegram::Scenario &scenario)
{
    if (client.is_authorized())
        return;
    const QString phone = scenario.phone.isEmpty() ? u"+79991234567"_s : scenario.phone;
    const QString hash = client.send_code(phone);
    try {
        client.sign_in(phone, scenario.code, hash);
    } catch (const account::TelegramError &error) {
        if (error.name() != u"SESSION_PASSWORD_NEEDED")
            throw;
        client.check_password(scenario.password);
    }
}

QList<sources::Contact> recipients(const QString &sheet_path)
{
    const std::optional<QByteArray> csv = files::read_all(sheet_path);
    if (!csv)
        throw std::runtime_error("the sheet cannot be read");
    const sources::SheetContacts sheet
        = sources::to_contacts(sources::parse(sources::decode(*csv), config::columns(config::defaults())));
    QList<sources::Contact> all;
    for (const auto &[group, contacts] : sheet.groups)
        all << contacts;
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: draft_run_loop <scenario> <data folder> <sheet.csv>\n", stderr);
        return 2;
    }
    const QString scenario_path = QString::fromLocal8Bit(argv[1]);
    const Paths paths = Paths::under(QString::fromLocal8Bit(argv[2]), QString(), QString());
    try {
        ensure_dirs(paths);
        remove_save_leftovers(paths);
        const SystemClock clock;
        const telegram::Scenario scenario = telegram::load_scenario(scenario_path, clock);
        const std::unique_ptr<account::Client> client
            = account::build_client(config::defaults(), paths, telegram::scripted_client_factory(scenario_path));
        client->connect();
        log_in(*client, scenario);

        const runs::Progress progress(paths, clock);
        drafts::LaidDrafts laid(paths, clock);
        runs::RunOptions options;
        options.client = client.get();
        options.contacts = runs::pending(recipients(QString::fromLocal8Bit(argv[3])), {}, progress);
        options.variants = {u"{Привет|Здравствуйте}, {NAME}! Зовём вас на Velmorfest 28 августа."_s};
        options.delay_range = {0, 0};
        options.laid = &laid;
        say(u"ready "_s + QString::number(options.contacts.size()));

        NoWait no_wait;
        const runs::Summary summary = runs::create_drafts(options, no_wait, progress);
        say(u"done %1 %2 %3 %4"_s.arg(summary.created).arg(summary.kept).arg(summary.skipped).arg(summary.failed));
        if (!summary.halted.isEmpty())
            say(u"halted\t"_s + summary.halted);
        return 0;
    } catch (const std::exception &failure) {
        say(u"failed\t"_s + describe_failure(failure));
        return 3;
    }
}
