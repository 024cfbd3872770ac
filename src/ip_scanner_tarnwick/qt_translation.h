#pragma once
// Qt's own texts (the entries' and the result box's edit menus) in Hebrew.

class QCoreApplication;

// Installs qtbase_he.qm from a "translations" folder beside the program (as the Windows
// folder ships it) or else from Qt's own translations folder; false when neither has it,
// and Qt's texts stay English. The window's layout stays left to right, as it is built.
bool install_qt_hebrew(QCoreApplication& app);
