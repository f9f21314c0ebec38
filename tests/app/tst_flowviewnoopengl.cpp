#include <QtTest>

#include "support/WindowDriver.h"

using namespace tarntest;

// A system without OpenGL: the flow view cannot be chosen and says why, and the rest of the window works.
class TestFlowViewNoOpenGL : public QObject
{
    Q_OBJECT

public:
    // Runs before the application object exists: the X11 platform without its OpenGL integration, as on a
    // display that offers no GLX.
    static void initMain() { qputenv("QT_XCB_GL_INTEGRATION", "none"); }

private slots:
    void flowViewIsDisabledWithReason();
};

void TestFlowViewNoOpenGL::flowViewIsDisabledWithReason()
{
    WindowDriver driver;
    QAction *flow = driver.action("actionShowFlowView");
    QVERIFY(!flow->isEnabled());
    QVERIFY2(flow->toolTip().contains(QStringLiteral("needs OpenGL 2.1 or OpenGL ES 2.0")),
             qPrintable(flow->toolTip()));
    QCOMPARE(flow->statusTip(), flow->toolTip());

    QVERIFY(driver.action("actionShowBackground")->isChecked());
    driver.document()->addArrow({{10, 10}, {30, 10}});
    QCOMPARE(driver.elements().size(), 1);
    driver.action("actionZoomIn")->trigger();
    QVERIFY(driver.view()->transform().m11() > 1.0);
}

QTEST_MAIN(TestFlowViewNoOpenGL)
#include "tst_flowviewnoopengl.moc"
