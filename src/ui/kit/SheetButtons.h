#pragma once

// The default button of the application's sheets (Save, Export, Allow, Use This Location):
// bordered, prominent, in the brand's primary colour, and pressed by Return.

#include <QPushButton>

namespace ostrel {

QPushButton* prominentSheetButton(const QString& text, QWidget* parent);

} // namespace ostrel
