#pragma once

class QCoreApplication;

namespace orvantix {

// Installs the program's message catalogues into `app`, before any window is
// made. Every user-visible text is looked up with its English text as the
// key. The English catalogue always comes first: it gives the wording for
// this desktop where a key names something of another (for example "Open
// with Preview" reads "Open in Image Viewer"). A catalogue of the user's own
// language, where one is built in, is installed over it. Returns false when
// the English catalogue could not be loaded (the keys are then shown as they
// stand).
bool installTranslations(QCoreApplication& app);

} // namespace orvantix
