#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The running export's place in the status bar: what is being made, how far it has got with an estimate of
// the time left, and a Cancel button. It never takes the focus or blocks the window: the user goes on
// editing while the export runs. Hidden while no export runs.
class ExportProgress : public QWidget
{
    Q_OBJECT

public:
    explicit ExportProgress(QWidget *parent = nullptr);

    // Shows the progress of a new piece of work, described by what, from nothing done.
    void begin(const QString &what);
    // The finished share of the computation, from 0 to 1. A computation that reports nothing (0) shows a
    // busy bar; once it is complete the file is being written, which says nothing of its progress either.
    void setFraction(double fraction);
    void end();
    QString text() const;

    // The time left for a computation that took elapsedMs to reach fraction, in words; empty while too
    // little is known to guess.
    static QString timeLeft(qint64 elapsedMs, double fraction);

signals:
    void cancelRequested();

private:
    QLabel *label;
    QProgressBar *bar;
    QPushButton *cancelButton;
    QString work;
    QElapsedTimer clock;
};
