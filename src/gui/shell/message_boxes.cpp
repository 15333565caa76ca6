/*
 * Implements MessageBoxes with Qt's standard modal dialogs, and each call blocks until the box is
 * closed. ask_text builds its QInputDialog directly so the password echo mode and its style can be
 * set before it runs.
 */
#include "gui/shell/message_boxes.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

void NativeMessageBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

bool NativeMessageBoxes::question(QWidget *parent, const QString &title, const QString &text)
{
    // No is the default button, so any answer but Yes, including Escape, gives false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void NativeMessageBoxes::error(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, u"Ошибка"_s, text);
}

std::optional<QString> NativeMessageBoxes::ask_text(QWidget *parent, const QString &title,
                                                    const QString &label, bool secret, const QString &initial)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(initial);
    if (secret) {
        dialog.setTextEchoMode(QLineEdit::Password);
        // Typed characters show as "*" on every platform.
        dialog.setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_s);
    }
    // Cancelling gives nullopt, while accepting an empty field returns an empty string, so the
    // caller can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace marlinde::gui
