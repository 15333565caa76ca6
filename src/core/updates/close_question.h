#pragma once

#include <QString>

#include <optional>

namespace marlinde::updates {

// What is under way when the window is asked to close.
struct WorkUnderWay
{
    bool run = false; // a task of the window's own: a run, a reading, a classification
    bool update = false; // an update being downloaded and put in place
};

// The question the close asks, naming what it would break off; none when nothing is under way.
std::optional<QString> close_question(WorkUnderWay work);

} // namespace marlinde::updates
