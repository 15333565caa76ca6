#pragma once

#include "core/classify/model_answer.h"
#include "core/runs/drafts.h"
#include "core/runs/letter_input.h"
#include "core/runs/progress.h"
#include "core/sources/contact.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <utility>

class QPushButton;
class QSpinBox;
class QWidget;

namespace marlinde {
struct Paths;
class Clock;
} // namespace marlinde

namespace marlinde::account {
class Client;
class Store;
} // namespace marlinde::account

namespace marlinde::config {
class Settings;
class SettingsFile;
}

namespace marlinde::gui {

class Poster;
class RecipientsController;
class Shell;
class SourcesController;
class TextsController;
class WindowState;

// Step 3: how many at a time, the dry run, the real run and the stop.
class RunController final : public QObject
{
    Q_OBJECT

public:
    struct Flows
    {
        SourcesController &sources;
        RecipientsController &recipients;
        TextsController &texts;
    };

    // Lays the step out in its body.
    // `ask` puts the question about a long-past talk to the model.
    RunController(Shell &shell, config::SettingsFile &settings, WindowState &state, Flows flows, QWidget *step,
                  classify::Ask ask, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(RunController)

    void on_preview();
    void on_create();
    void on_stop();
    // Command+Return (Control+Return elsewhere): the run, when its button is enabled.
    void on_return();
    // Stores the batch size.
    void remember(config::Settings &settings) const;
    // Its share of refresh_ui: the buttons and step 3's title.
    void refresh();

Q_SIGNALS:
    // Before a run starts: what was typed and chosen is saved first.
    void run_starting();
    // A run ended: the done lists changed.
    void run_ended();

private:
    void start_run(bool dry_run);

    Shell &m_shell;
    config::SettingsFile &m_settings;
    WindowState &m_state;
    Flows m_flows;
    classify::Ask m_ask;
    QSpinBox *m_batch;
    QPushButton *m_preview;
    QPushButton *m_create;
    QPushButton *m_stop;
};

// What a run needs besides its recipients and texts, read on the window thread.
struct RunSettings
{
    bool dry_run = false;
    bool column_mode = false;
    bool personalise = true;
    std::pair<qint64, qint64> pause;
    runs::Sender sender;
    int invite_window_days = 180;
    QString api_key; // empty: no topic is asked
    QString model;
    qsizetype letter_limit = compose::DEFAULT_LETTER_LIMIT; // the account's, as the run starts
};

// What a run works with on the worker.
struct RunPlace
{
    std::shared_ptr<account::Client> client; // null in a dry run without a login
    std::shared_ptr<account::Store> store;
    const Paths &paths;
    const Clock &clock;
    classify::Ask ask;
    const runs::Progress &progress;
};

// The run on the worker: the hooks skip the recently invited and, with personalisation, write
// each opening; the engine's events become log lines and progress, the summary is logged, and a
// store that got recalled topics is saved.
void run_drafts(const Poster &post, const QList<sources::Contact> &batch, const QStringList &variants,
                const RunSettings &settings, const RunPlace &place);

} // namespace marlinde::gui
