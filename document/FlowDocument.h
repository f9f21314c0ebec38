#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include "flowmap/FlowSample.h"

class QUndoStack;

namespace tarn {

// Everything a document replacement sets at once: New, loading a flow field, loading an image.
struct DocumentContent
{
    QVector<FlowArrow> arrows;
    QImage background;
    QString imagePath;     // the background's file, empty when there is none
    QString flowFieldPath; // the flow field the arrows were loaded from or saved to, empty when none
};

// The name of an undo step on arrows: "Delete arrow", "Delete 5 arrows".
QString arrowsStepName(const char *verb, qsizetype count);

// The document the window edits: the arrows in drawing order, the background image and the files they came
// from. Every user change goes through the undo stack as one command; the scene and the window only show
// the document and follow its signals.
//
// "Modified" follows the undo stack's clean mark, which sits on the step where the arrows were last saved or
// loaded: undoing or redoing back to that step clears it. A step that changes only the background carries
// the mark along, so a new background alone does not set it (the flow field file does not hold the image).
class FlowDocument : public QObject
{
    Q_OBJECT

public:
    explicit FlowDocument(QObject *parent = nullptr);

    const QVector<FlowArrow> &arrows() const { return content.arrows; }
    const QImage &background() const { return content.background; }
    QString imagePath() const { return content.imagePath; }
    QString flowFieldPath() const { return content.flowFieldPath; }
    const DocumentContent &snapshot() const { return content; }
    bool isModified() const;
    QUndoStack *undoStack() const { return stack; }

    // The user's edits, each one undo step. moveArrow records a change the scene already shows, and none
    // when the arrow ends where it began.
    void addArrow(const FlowArrow &arrow);
    void moveArrow(int index, const FlowArrow &before, const FlowArrow &after);
    void removeArrow(int index);
    // Edits of many arrows at once, each one undo step named by text. addArrows puts the arrows after the
    // last one; removeArrows takes the arrows at the indices (in any order); changeArrows sets the arrows at
    // the indices from before to after, and records none when nothing changes.
    void addArrows(const QVector<FlowArrow> &added, const QString &text);
    void removeArrows(QVector<int> indices, const QString &text);
    void changeArrows(const QVector<int> &indices, const QVector<FlowArrow> &before,
                      const QVector<FlowArrow> &after, const QString &text);
    // Replaces the whole document as one undo step named by text. With arrowsSaved the new arrows count as
    // saved (they come from a file, or are the empty set of New); otherwise the saved state stays.
    void replace(const DocumentContent &replacement, const QString &text, bool arrowsSaved);
    // Replaces the whole document and forgets the undo history: for when the user agreed to lose unsaved
    // arrows, which is only ever asked before arrows from a file or New, so the new arrows count as saved.
    void replaceForgettingHistory(const DocumentContent &replacement);
    // The arrows as they are now have been written to path.
    void markSaved(const QString &path);

signals:
    void arrowInserted(int index);
    void arrowRemoved(int index);
    void arrowChanged(int index);
    // Several arrows put in at once, at these ascending indices of the arrows as they are now.
    void arrowsInserted(const QVector<int> &indices);
    void contentReplaced(); // every arrow, the background and the paths may have changed
    void arrowsEdited();    // once after each change of the arrows, however many it touched
    void backgroundChanged();
    void pathsChanged();
    void modifiedChanged(bool modified);

private:
    // The raw changes, made only by the undo commands; they announce themselves through the signals above.
    friend class AddArrowCommand;
    friend class RemoveArrowCommand;
    friend class MoveArrowCommand;
    friend class ReplaceContentCommand;
    friend class ArrowSetCommand;
    void insertArrowAt(int index, const FlowArrow &arrow);
    void removeArrowAt(int index);
    void setArrowAt(int index, const FlowArrow &arrow);
    // indices ascending, one arrow each.
    void insertArrowsAt(const QVector<int> &indices, const QVector<FlowArrow> &arrows);
    void removeArrowsAt(const QVector<int> &indices);
    void setArrowsAt(const QVector<int> &indices, const QVector<FlowArrow> &arrows);
    void setContent(const DocumentContent &replacement);

    void carryCleanAcrossBackgroundSteps();

    QUndoStack *stack;
    DocumentContent content;
};

} // namespace tarn
