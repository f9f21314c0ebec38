#include "document/FlowDocument.h"

#include <QSignalBlocker>
#include <QUndoStack>

#include <algorithm>
#include <numeric>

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

QString arrowsStepName(const char *verb, qsizetype count)
{
    return count == 1 ? QStringLiteral("%1 arrow").arg(QLatin1String(verb))
                      : QStringLiteral("%1 %2 arrows").arg(QLatin1String(verb)).arg(count);
}

FlowDocument::FlowDocument(QObject *parent) : QObject(parent), stack(new QUndoStack(this))
{
    connect(stack, &QUndoStack::cleanChanged, this, [this](bool clean) { emit modifiedChanged(!clean); });
    connect(stack, &QUndoStack::indexChanged, this, &FlowDocument::carryCleanAcrossBackgroundSteps);
}

bool FlowDocument::isModified() const
{
    return !stack->isClean();
}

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

void FlowDocument::addArrows(const QVector<FlowArrow> &added, const QString &text)
{
    if (added.isEmpty())
        return;
    QVector<int> indices(added.size());
    std::iota(indices.begin(), indices.end(), int(content.arrows.size()));
    stack->push(new ArrowSetCommand(this, text, indices, {}, added));
}

void FlowDocument::removeArrows(QVector<int> indices, const QString &text)
{
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (indices.isEmpty())
        return;
    QVector<FlowArrow> removed;
    removed.reserve(indices.size());
    for (int index : std::as_const(indices))
        removed.append(content.arrows.at(index));
    stack->push(new ArrowSetCommand(this, text, indices, removed, {}));
}

void FlowDocument::changeArrows(const QVector<int> &indices, const QVector<FlowArrow> &before,
                                const QVector<FlowArrow> &after, const QString &text)
{
    if (indices.isEmpty() || sameArrows(before, after))
        return;
    // The command sets the arrows in ascending order of their indices.
    QVector<int> order(indices.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return indices.at(a) < indices.at(b); });
    QVector<int> sortedIndices;
    QVector<FlowArrow> sortedBefore;
    QVector<FlowArrow> sortedAfter;
    for (int k : std::as_const(order)) {
        sortedIndices.append(indices.at(k));
        sortedBefore.append(before.at(k));
        sortedAfter.append(after.at(k));
    }
    stack->push(new ArrowSetCommand(this, text, sortedIndices, sortedBefore, sortedAfter));
}

void FlowDocument::replace(const DocumentContent &replacement, const QString &text, bool arrowsSaved)
{
    const bool onlyBackground = sameArrows(replacement.arrows, content.arrows) &&
                                replacement.flowFieldPath == content.flowFieldPath;
    stack->push(new ReplaceContentCommand(this, replacement, text, onlyBackground));
    if (arrowsSaved)
        stack->setClean();
}

void FlowDocument::replaceForgettingHistory(const DocumentContent &replacement)
{
    stack->clear(); // leaves the stack clean
    setContent(replacement);
}

void FlowDocument::markSaved(const QString &path)
{
    if (content.flowFieldPath != path) {
        content.flowFieldPath = path;
        emit pathsChanged();
    }
    stack->setClean();
}

void FlowDocument::insertArrowAt(int index, const FlowArrow &arrow)
{
    content.arrows.insert(index, arrow);
    emit arrowInserted(index);
    emit arrowsEdited();
}

void FlowDocument::removeArrowAt(int index)
{
    content.arrows.remove(index);
    emit arrowRemoved(index);
    emit arrowsEdited();
}

void FlowDocument::setArrowAt(int index, const FlowArrow &arrow)
{
    content.arrows[index] = arrow;
    emit arrowChanged(index);
    emit arrowsEdited();
}

void FlowDocument::insertArrowsAt(const QVector<int> &indices, const QVector<FlowArrow> &arrows)
{
    // One pass: each kept arrow is copied once, to its place among the inserted ones.
    QVector<FlowArrow> merged;
    merged.reserve(content.arrows.size() + arrows.size());
    qsizetype kept = 0;
    for (qsizetype k = 0; k < indices.size(); ++k) {
        while (merged.size() < indices.at(k))
            merged.append(content.arrows.at(kept++));
        merged.append(arrows.at(k));
    }
    while (kept < content.arrows.size())
        merged.append(content.arrows.at(kept++));
    content.arrows = std::move(merged);
    emit arrowsInserted(indices);
    emit arrowsEdited();
}

void FlowDocument::removeArrowsAt(const QVector<int> &indices)
{
    for (auto index = indices.crbegin(); index != indices.crend(); ++index) {
        content.arrows.remove(*index);
        emit arrowRemoved(*index);
    }
    emit arrowsEdited();
}

void FlowDocument::setArrowsAt(const QVector<int> &indices, const QVector<FlowArrow> &arrows)
{
    for (qsizetype k = 0; k < indices.size(); ++k) {
        content.arrows[indices.at(k)] = arrows.at(k);
        emit arrowChanged(indices.at(k));
    }
    emit arrowsEdited();
}

void FlowDocument::setContent(const DocumentContent &replacement)
{
    const bool newBackground = replacement.background.cacheKey() != content.background.cacheKey();
    const bool newPaths =
        replacement.imagePath != content.imagePath || replacement.flowFieldPath != content.flowFieldPath;
    content = replacement;
    emit contentReplaced();
    emit arrowsEdited();
    if (newBackground)
        emit backgroundChanged();
    if (newPaths)
        emit pathsChanged();
}

// The stack marks a single step clean, but a step that changes only the background leaves the arrows and
// their file as they were, so the steps on both sides of it are equally saved. Whenever only such steps lie
// between the current step and the clean one, the clean mark follows the current step.
void FlowDocument::carryCleanAcrossBackgroundSteps()
{
    const int clean = stack->cleanIndex();
    const int current = stack->index();
    if (clean < 0 || clean == current)
        return;
    for (int i = std::min(clean, current); i < std::max(clean, current); ++i) {
        const auto *step = dynamic_cast<const ReplaceContentCommand *>(stack->command(i));
        if (!step || !step->changesOnlyBackground())
            return;
    }
    // This runs while the stack announces its new index; the stack reports the clean state after that, so
    // a report from here would repeat it.
    const QSignalBlocker quiet(stack);
    stack->setClean();
}

} // namespace tarn
