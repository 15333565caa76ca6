#pragma once

#include "core/onboarding/steps.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

// What the wizard's canvas shows of a step: its screenshot with the marks when one loads, its
// drawn scheme otherwise.
namespace marlinde::gui::wizard {

inline const QColor BG{0xff, 0xff, 0xff};
inline const QColor INK{0x1f, 0x23, 0x28};
inline const QColor MUTED{0x8c, 0x95, 0x9f};
inline const QColor LINE{0xd0, 0xd7, 0xde};
inline const QColor ACCENT{0x2f, 0x6f, 0xeb};
inline const QColor HILITE{0xff, 0xf3, 0xc4};
inline const QColor HILITE_LINE{0xd4, 0xa7, 0x2c};
inline const QColor FIELD{0xf6, 0xf8, 0xfa};
inline const QColor DOT_AHEAD{0xe6, 0xe8, 0xeb};
inline const QColor ERROR_TEXT{0xc0, 0x39, 0x2b};

// All text of the wizard is in the Helvetica family.
QFont helvetica(int points, bool bold = false);

// The folder of the screenshots under the resources folder.
QString shots_folder(const QString &bundled_dir);

// The step's screenshot from the folder, cropped and shrunk by onboarding::shrink_factor (every
// factor-th pixel kept); a null image when it is missing or not an image.
QImage load_shot(const QString &folder, const onboarding::Step &step);

// The canvas of a step: CANVAS_W wide, CANVAS_H high for a scheme, taller when a screenshot needs it.
QImage render_canvas(const QString &folder, const onboarding::Step &step);

} // namespace marlinde::gui::wizard
