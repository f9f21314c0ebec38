#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class QMainWindow;
class QMimeData;

namespace tarn {
class FlowDocument;
struct DocumentContent;
} // namespace tarn

// The file commands: New, saving and loading flow field files, loading the background image with the flow
// field file beside it, opening files named on the command line or dropped on the window, and the question
// about unsaved changes that guards every command replacing the arrows and the closing of the window. A
// background of another size without a flow field of its own asks whether the arrows scale with it.
class FileCommands : public QObject
{
    Q_OBJECT

public:
    FileCommands(QMainWindow *window, tarn::FlowDocument *document);

    // Every arrow on the canvas is an item of its own, with handles: a flow field of more arrows than this is
    // refused, so the editor's memory stays bounded (tarn-bake makes maps of larger ones).
    static constexpr int maxArrowsShown = 100'000;

    // The document's flow field, else its background image; empty for a new document.
    static QString documentFile(const tarn::FlowDocument &doc);
    // Where file dialogs open: the folder of documentFile(), or the dialog's default.
    static QString documentFolder(const tarn::FlowDocument &doc);

    void newFile();
    void loadImage();
    void loadFlowField();
    // Writes the document's flow field, or asks where as saveFlowFieldAs() when it has none; true once
    // written.
    bool saveFlowField();
    // Asks where, suggesting the document's flow field or the background's companion; true once written.
    bool saveFlowFieldAs();
    // Opens files as the File menu would: images (with their companion flow fields) and .ff flow fields.
    void openFiles(const QStringList &paths);
    // The local files that a drag carries; none when any of its items is not a local file.
    static QStringList droppedFiles(const QMimeData *data);
    // Asks about unsaved changes before the window closes; false when the user keeps it open.
    bool mayClose();

signals:
    // The document was replaced by a command: New or a file loaded.
    void documentReplaced();
    // A file was loaded or saved: one to offer again among the recent files.
    void fileUsed(const QString &path);

private:
    enum class UnsavedChanges
    {
        Kept,      // saved, or nothing to lose: the undo history stays
        Discarded, // the user agreed to lose them
        Cancelled
    };
    UnsavedChanges askAboutUnsavedChanges();
    enum class ArrowPlacing
    {
        Kept,   // the arrows stay at their pixel coordinates
        Scaled, // the arrows move with the picture to a background of another size
        Cancelled
    };
    ArrowPlacing askArrowPlacing(QSize newSize);
    // Puts a replacement in place, as one undo step unless the user agreed to lose the old document.
    void replaceDocument(const tarn::DocumentContent &replacement, const QString &text, bool arrowsSaved,
                         UnsavedChanges answer);
    void loadFlowFieldFile(const QString &path);
    void loadImageFile(const QString &path);
    void report(const QString &message);
    bool writeFlowField(const QString &path);
    void reportArrowsOutside(const QString &path);

    QMainWindow *const window;
    tarn::FlowDocument *const document;
};
