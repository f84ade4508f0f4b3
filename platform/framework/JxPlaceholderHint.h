#pragma once
// Placeholders that read as hints in every skin. Qt draws a line edit's
// placeholder in the palette's PlaceholderText, but a style sheet rule that
// gives a field (or any widget above it) a `color:` sets PlaceholderText to
// that very colour: an empty field's "Please set the password" then looks
// typed. Once installed (the skin loader does it), every text field's
// placeholder colour is set again after the style sheet has had its say:
// its own text colour blended towards its own background, so it is dimmer
// than what is typed on any background, light or dark.

#include <QColor>

class QPalette;

namespace JxPlaceholderHint {
// Installs the fix for the whole program (once; later calls do nothing).
void install();
// The hint colour for a field of this palette.
QColor hintFor(const QPalette& palette);
}
