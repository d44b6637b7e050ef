// SPDX-License-Identifier: MIT
// The program's icons: PNG pictures at 16 and 32 px in the resources, rendered from the SVG
// masters beside them by scripts/render-icons.
#pragma once

#include <QIcon>
#include <QString>

// An icon with its normal pictures and greyed twins for the disabled state.
QIcon ProgramIcon(const QString& name);
