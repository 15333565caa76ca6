#pragma once

#include "core/onboarding/steps.h"

#include <QDialog>
#include <QImage>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace marlinde::gui {

class Desktop;
class StepDots;

// The first-start wizard: five steps through Telegram's site for developers, each a text and a
// picture, the last taking api_id and api_hash. Modal over the main window; it stores nothing,
// the caller takes the result. Return goes on, Escape and the close button skip.
class OnboardingWindow final : public QDialog
{
    Q_OBJECT

public:
    OnboardingWindow(const onboarding::Identity &initial, const QString &shots_folder, Desktop &desktop,
                     QWidget *parent);

    // The pair as typed and trimmed; none until saved, and none when skipped.
    const std::optional<onboarding::Identity> &result_pair() const { return m_result; }
    int step() const { return m_step; }
    const QImage &canvas() const { return m_canvas_image; }

    void render();
    void next();
    void back();
    void open_link();
    void skip();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *build_fields();
    QWidget *build_bar();

    QString m_shots_folder;
    Desktop &m_desktop;
    int m_step = 0;
    std::optional<onboarding::Identity> m_result;
    bool m_placed = false;
    QImage m_canvas_image;

    QLabel *m_title;
    QLabel *m_text;
    QLabel *m_canvas;
    QWidget *m_fields = nullptr;
    QLineEdit *m_api_id = nullptr;
    QLineEdit *m_api_hash = nullptr;
    QLabel *m_error;
    StepDots *m_dots = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
};

// Opens the wizard over the parent with both fields filled, waits until it closes and gives the
// pair, or none when it was skipped.
std::optional<onboarding::Identity> show_onboarding_window(QWidget *parent, const onboarding::Identity &initial,
                                                           const QString &shots_folder, Desktop &desktop);

// Where a window of this size goes over the area: centred across, a third of the free height
// above it, never at a negative position.
QPoint placed_over(const QRect &area, QSize window);

} // namespace marlinde::gui
