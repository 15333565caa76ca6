#pragma once

#include "core/common/paths.h"

#include <QApplication>
#include <QString>

#include <exception>

namespace marlinde {

// Qt does not let exceptions pass through its event loop: they are caught at the door, the
// loop ends with exit code 1, and the failure waits for the crash report.
class GuardedApplication final : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
    std::exception_ptr failure() const { return m_failure; }

private:
    std::exception_ptr m_failure;
};

// The identity lines of a crash report: version, macOS version, the running program's path.
QString whoami(const QString &executable_path);

// Kind, message and what is known of the failure, ending with a line break.
QString failure_description(std::exception_ptr failure);

// Writes the crash report (crash.txt, standard error) and shows it in an error box when
// a display is there to show it on.
void report(std::exception_ptr failure, const Paths &paths, const QString &executable_path);

// The entry point's body: the window, guarded by the crash report. 0 on a normal close, 1 after
// a crash report.
int run_gui(int argc, char **argv);

} // namespace marlinde
