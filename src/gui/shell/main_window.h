#pragma once

#include "core/common/log.h"

#include <QHash>
#include <QMainWindow>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace marlinde::gui {

// The top-level window: the header texts and the log panel. The controller (App) fills it;
// a close request is handed to the controller, which decides.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    void set_account_text(const QString &text);
    void set_status_text(const QString &text);
    void set_progress_text(const QString &text);
    void set_progress(int total, int done);
    void set_progress_bar_visible(bool visible);
    void set_login_button(const QString &text, bool enabled);

    // Appends one line in the level's look and scrolls to it; shows the panel first.
    void append_log(const QString &text, LogLevel level);
    bool log_visible() const;
    void show_log();
    void hide_log();

    QString account_text() const;
    QString status_text() const;
    QString progress_text() const;
    bool progress_bar_visible() const;

    // Where a step goes on the "Рассылка" page.
    enum class StepPlace {
        Scrolled, // in the scrolling column
        Weighted, // in the scrolling column, taking the spare height
        Pinned,   // below the scrolling column, always in view
    };
    // A numbered step titled "  {n}. {title}  "; the caller fills the body it returns.
    QWidget *add_step(int number, const QString &title, StepPlace place);
    // The step's title with the check mark when done and the summary after a dash.
    void mark_step(int number, bool done, const QString &summary);
    QString step_title(int number) const;

    // Closes for real, past the close request.
    void destroy_window();

Q_SIGNALS:
    void close_requested();
    void login_clicked();
    void settings_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *build_header();
    QWidget *build_tabs();
    QGroupBox *build_log();

    QLabel *m_account = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress_bar = nullptr;
    QLabel *m_progress_text = nullptr;
    QPushButton *m_login = nullptr;
    QTabWidget *m_tabs = nullptr;
    QScrollArea *m_steps_scroll = nullptr;
    QVBoxLayout *m_steps = nullptr;
    QVBoxLayout *m_steps_column = nullptr;
    QHash<int, QString> m_step_titles;
    QHash<int, QLabel *> m_step_headings;
    QGroupBox *m_log_panel = nullptr;
    QPlainTextEdit *m_log_text = nullptr;
    int m_log_lines = 0;
    bool m_closing = false;
    bool m_in_close_request = false;
};

// A size cut down to the screen, less room for the menu bar and the dock, never below 640x480.
QSize fits(QSize asked, QSize screen);
// Sizes a child window to fit its screen, with a minimum of at most 560x420 cut down the same way.
void fit_window(QWidget *window, QSize asked);

} // namespace marlinde::gui
