#pragma once
// Qt's own German texts for the standard dialogs and buttons.

class QCoreApplication;

namespace talvena {

// Installs Qt's German translation (qtbase_de.qm from Qt's translations folder) into `app`,
// so that message-box buttons, the file dialogs and the print dialog read German (Ja/Nein,
// Öffnen, Speichern, Drucken) whatever language the system is set to: the terminal is a
// German program. False when the translation is not installed (Debian package
// qt6-translations-l10n); the standard dialogs then stay English.
bool InstallGermanTranslations(QCoreApplication& app);

}  // namespace talvena
