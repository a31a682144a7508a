#pragma once

class QTemporaryDir;

namespace ostrel::test {

// Switches this process's C numeric locale to one with a decimal comma: an installed German
// or French one, or a German one compiled into `folder` when the machine has none. Returns
// whether it succeeded; callers restore LC_NUMERIC themselves.
bool useDecimalCommaLocale(QTemporaryDir& folder);

} // namespace ostrel::test
