#include "document/FlowDocument.h"

#include <QUndoStack>

#include <algorithm>

#include "document/DocumentCommands.h"

namespace tarn {

namespace {

// Exact comparison: a move by the smallest step of a double is a change.
bool sameArrow(const FlowArrow &x, const FlowArrow &y)
{
    return x.start.x() == y.start.x() && x.start.y() == y.start.y() && x.end.x() == y.end.x() &&
           x.end.y() == y.end.y();
}

bool sameArrows(const QVector<FlowArrow> &a, const QVector<FlowArrow> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameArrow);
}

} // namespace

FlowDocument::FlowDocument(QObject *parent) : QObject(parent), stack(new QUndoStack(this)) {}

void FlowDocument::addArrow(const FlowArrow &arrow)
{
    stack->push(new AddArrowCommand(this, arrow));
}

void FlowDocument::moveArrow(int index, const FlowArrow &before, const FlowArrow &after)
{
    if (sameArrow(before, after))
        return; // a handle pressed and released in place
    stack->push(new MoveArrowCommand(this, index, before, after));
}

void FlowDocument::removeArrow(int index)
{
    stack->push(new RemoveArrowCommand(this, index));
}

void FlowDocument::replace(const DocumentContent &replacement, const QString &text, bool arrowsSaved)
{
    stack->push(new ReplaceContentCommand(this, replacement,
                                          arrowsSaved ? replacement.arrows : arrowsAtLastSave, text));
}

void FlowDocument::replaceForgettingHistory(const DocumentContent &replacement, bool arrowsSaved)
{
    stack->clear();
    setContent(replacement, arrowsSaved ? replacement.arrows : arrowsAtLastSave);
}

void FlowDocument::markSaved(const QString &path)
{
    arrowsAtLastSave = content.arrows;
    if (content.flowFieldPath != path) {
        content.flowFieldPath = path;
        emit pathsChanged();
    }
    updateModified();
}

void FlowDocument::insertArrowAt(int index, const FlowArrow &arrow)
{
    content.arrows.insert(index, arrow);
    emit arrowInserted(index);
    emit arrowsEdited();
    updateModified();
}

void FlowDocument::removeArrowAt(int index)
{
    content.arrows.remove(index);
    emit arrowRemoved(index);
    emit arrowsEdited();
    updateModified();
}

void FlowDocument::setArrowAt(int index, const FlowArrow &arrow)
{
    content.arrows[index] = arrow;
    emit arrowChanged(index);
    emit arrowsEdited();
    updateModified();
}

void FlowDocument::setContent(const DocumentContent &replacement, const QVector<FlowArrow> &savedState)
{
    const bool newBackground = replacement.background.cacheKey() != content.background.cacheKey();
    const bool newPaths =
        replacement.imagePath != content.imagePath || replacement.flowFieldPath != content.flowFieldPath;
    content = replacement;
    arrowsAtLastSave = savedState;
    emit contentReplaced();
    emit arrowsEdited();
    if (newBackground)
        emit backgroundChanged();
    if (newPaths)
        emit pathsChanged();
    updateModified();
}

void FlowDocument::updateModified()
{
    const bool nowModified = !sameArrows(content.arrows, arrowsAtLastSave);
    if (nowModified == modified)
        return;
    modified = nowModified;
    emit modifiedChanged(modified);
}

} // namespace tarn
