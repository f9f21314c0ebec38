/*
 * Each undo step keeps a pointer to the document plus the exact arrows and indices it touches, and
 * makes its change through the document's private raw methods, which emit the document's signals.
 * Undo is the mirror of redo at the same index or indices. Every step reads what it needs from the
 * document when it is built, so it must be built before the document changes; the stack's push
 * then runs redo at once.
 */
#include "document/DocumentCommands.h"

namespace tarn {

AddArrowCommand::AddArrowCommand(FlowDocument *target, const FlowArrow &added)
    : QUndoCommand(QStringLiteral("Draw arrow")), document(target), arrow(added),
      index(int(target->arrows().size()))
{
}

void AddArrowCommand::redo()
{
    document->insertArrowAt(index, arrow);
}

void AddArrowCommand::undo()
{
    document->removeArrowAt(index);
}

RemoveArrowCommand::RemoveArrowCommand(FlowDocument *target, int at)
    : QUndoCommand(QStringLiteral("Delete arrow")), document(target), index(at),
      arrow(target->arrows().at(at))
{
}

void RemoveArrowCommand::redo()
{
    document->removeArrowAt(index);
}

void RemoveArrowCommand::undo()
{
    document->insertArrowAt(index, arrow);
}

MoveArrowCommand::MoveArrowCommand(FlowDocument *target, int at, const FlowArrow &from, const FlowArrow &to)
    : QUndoCommand(QStringLiteral("Move arrow")), document(target), index(at), before(from), after(to)
{
}

void MoveArrowCommand::redo()
{
    document->setArrowAt(index, after);
}

void MoveArrowCommand::undo()
{
    document->setArrowAt(index, before);
}

ArrowSetCommand::ArrowSetCommand(FlowDocument *target, const QString &text, const QVector<int> &at,
                                 const QVector<FlowArrow> &from, const QVector<FlowArrow> &to)
    : QUndoCommand(text), document(target), indices(at), before(from), after(to)
{
}

void ArrowSetCommand::redo()
{
    show(before, after);
}

void ArrowSetCommand::undo()
{
    show(after, before);
}

void ArrowSetCommand::show(const QVector<FlowArrow> &from, const QVector<FlowArrow> &to)
{
    // The empty side decides the kind of change. For example, before empty and after {a, b} at
    // indices {5, 6} inserts the two arrows; undo swaps the sides, so the same indices are
    // removed.
    if (from.isEmpty())
        document->insertArrowsAt(indices, to);
    else if (to.isEmpty())
        document->removeArrowsAt(indices);
    else
        document->setArrowsAt(indices, to);
}

ReplaceContentCommand::ReplaceContentCommand(FlowDocument *target, const DocumentContent &replacement,
                                             const QString &text, bool backgroundAlone)
    : QUndoCommand(text), document(target), before(target->snapshot()), after(replacement),
      onlyBackground(backgroundAlone)
{
}

void ReplaceContentCommand::redo()
{
    document->setContent(after);
}

void ReplaceContentCommand::undo()
{
    document->setContent(before);
}

} // namespace tarn
