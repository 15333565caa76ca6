#pragma once

#include "core/compose/letter_length.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace marlinde::gui {

class TextArea;

// What the letter window shows of one recipient.
struct DraftView
{
    QString label = {};   // the recipient's label, in the title
    QString head = {};    // the record's title, or the label
    QString details = {}; // company, role and type, joined; empty when none
    QString status = {};  // the warmth and what the program did to the opening
    QString made = {};    // the letter as built or stored
    qsizetype letter_limit = compose::DEFAULT_LETTER_LIMIT; // the longest letter Telegram takes
};

// One recipient's letter with its edit: a window of its own above the main window, not modal,
// so several can be open at once. It shows and edits; storing the edit is the caller's.
class DraftWindow final : public QWidget
{
    Q_OBJECT

public:
    DraftWindow(const DraftView &view, QWidget *parent);

    const QString &made() const { return m_made; }
    TextArea *editor() const { return m_editor; }
    // The text the window opened with, in place of the edit.
    void reset();
    // Hands the edit over (saved) and closes.
    void save();

Q_SIGNALS:
    void saved(const QString &edited);
    void open_in_telegram();

protected:
    // Escape closes, like "Закрыть"; the editor leaves it to the window.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The letter's length against the limit, as the text stands.
    void show_length();

    QString m_made;
    qsizetype m_letter_limit;
    TextArea *m_editor;
    QLabel *m_length;
};

} // namespace marlinde::gui
