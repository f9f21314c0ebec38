// The export commands and "Repeat Last Export". The export record lastExport is the chosen file name, a
// semicolon and the method's digit; it is read back from its end, so names holding ";" or digits survive.

#include "app/TarnMainWindow.h"

#include <QMessageBox>

#include "io/ImageFileDialog.h"
#include "io/ImageWriting.h"

void TarnMainWindow::exportFlowmap()
{
    exportWith(tarn::FlowmapMethod::Natural);
}

void TarnMainWindow::exportFlowmapFast()
{
    exportWith(tarn::FlowmapMethod::Linear);
}

void TarnMainWindow::exportFlowmapAkima()
{
    exportWith(tarn::FlowmapMethod::Cubic);
}

// The file is chosen before the map is computed, so a generator that refuses does so after the choice; the
// record still takes the new name and method, and a later repeat writes that file.
void TarnMainWindow::exportWith(tarn::FlowmapMethod method)
{
    const QString path =
        tarn::askImageFileName(this, QStringLiteral("Save flowmap"), QFileDialog::AcceptSave);
    if (path.isEmpty())
        return;
    writeFlowmap(method, path);
    lastExport = path + QLatin1Char(';') + QLatin1Char(char(method));
}

void TarnMainWindow::expAndSwitch()
{
    if (lastExport.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Repeat Last Export"),
                             QStringLiteral("You haven't exported the flowmap yet!"), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    const QChar digit = lastExport.back();
    const tarn::FlowmapMethod method =
        digit == QLatin1Char(char(tarn::FlowmapMethod::Natural))  ? tarn::FlowmapMethod::Natural
        : digit == QLatin1Char(char(tarn::FlowmapMethod::Linear)) ? tarn::FlowmapMethod::Linear
                                                                  : tarn::FlowmapMethod::Cubic;
    writeFlowmap(method, lastExport.left(lastExport.size() - 2));
}

// Computes a fresh map and writes it in the format the file name's suffix names. A generator that failed has
// said why already; any other failure to produce the file is reported here.
void TarnMainWindow::writeFlowmap(tarn::FlowmapMethod method, const QString &path)
{
    const tarn::FlowmapResult result = generate(method);
    if (!result.ok())
        return;
    QString error;
    if (result.image.isNull() || !tarn::writeImageFile(result.image, path, error))
        QMessageBox::warning(
            this, QStringLiteral("Save flowmap"),
            QStringLiteral("Could not write the flow map to %1.\n"
                           "Check that the folder exists and can be written to, and that the "
                           "name ends in .png or .jpg.\n%2")
                .arg(path, error));
}
