#pragma once

#include <QUndoCommand>

#include "document/FlowDocument.h"

// The undo steps of the document: one per user gesture or file command. Each keeps the exact arrows it
// changes and their place in the drawing order, so undo and redo give back the same doubles in the same
// order (the order decides ties in the natural-neighbour map).
namespace tarn {

class AddArrowCommand : public QUndoCommand
{
public:
    AddArrowCommand(FlowDocument *document, const FlowArrow &arrow);
    void redo() override;
    void undo() override;

private:
    FlowDocument *const document;
    const FlowArrow arrow;
    const int index;
};

class RemoveArrowCommand : public QUndoCommand
{
public:
    RemoveArrowCommand(FlowDocument *document, int index);
    void redo() override;
    void undo() override;

private:
    FlowDocument *const document;
    const int index;
    const FlowArrow arrow;
};

class MoveArrowCommand : public QUndoCommand
{
public:
    MoveArrowCommand(FlowDocument *document, int index, const FlowArrow &before, const FlowArrow &after);
    void redo() override;
    void undo() override;

private:
    FlowDocument *const document;
    const int index;
    const FlowArrow before;
    const FlowArrow after;
};

// A change of many arrows at once: the arrows at ascending indices go from before to after. Before empty puts
// the after arrows in at the indices, after empty takes the before arrows out, both set changes them.
class ArrowSetCommand : public QUndoCommand
{
public:
    ArrowSetCommand(FlowDocument *document, const QString &text, const QVector<int> &indices,
                    const QVector<FlowArrow> &before, const QVector<FlowArrow> &after);
    void redo() override;
    void undo() override;

private:
    void show(const QVector<FlowArrow> &from, const QVector<FlowArrow> &to);

    FlowDocument *const document;
    const QVector<int> indices;
    const QVector<FlowArrow> before;
    const QVector<FlowArrow> after;
};

// New, loading a flow field, loading an image: the whole content, before and after. Whether the arrows
// count as saved is the stack's clean mark, never part of the step, so a save made later stays true.
class ReplaceContentCommand : public QUndoCommand
{
public:
    // onlyBackground: the arrows and the flow field path are the same before and after.
    ReplaceContentCommand(FlowDocument *document, const DocumentContent &replacement, const QString &text,
                          bool onlyBackground);
    void redo() override;
    void undo() override;
    bool changesOnlyBackground() const { return onlyBackground; }

private:
    FlowDocument *const document;
    const DocumentContent before;
    const DocumentContent after;
    const bool onlyBackground;
};

} // namespace tarn
