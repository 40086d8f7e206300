/*
 * Checks COffscreenDC, which wraps a QPainter. On a raster image it hands out a painter over a
 * separate bitmap that covers the painter's clip rectangle, or the whole device when there is no
 * clip, in the target's own coordinates, and the bitmap reaches the target only when the wrapper
 * is destroyed. On a PDF writer it hands back the given painter itself, and leaves that painter
 * active and usable after the wrapper goes.
 */
#include "COffscreenDC.h"
#include "QtTestApp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QPdfWriter>

TEST(COffscreenDC, DrawsThroughABitmapInTargetCoordinates)
{
    TestApp();
    QImage target(100, 80, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        p.setClipRect(QRect(20, 10, 50, 40));
        COffscreenDC dc(&p);
        EXPECT_TRUE(dc.IsOffscreen());
        EXPECT_EQ(dc.Area(), QRect(20, 10, 50, 40));
        // This fills the whole 100x80 image, but only the 50x40 area at (20,10) is copied back, so
        // (10,5) and (80,60) stay white after the copy.
        dc->fillRect(QRect(0, 0, 100, 80), Qt::blue);
        dc->fillRect(QRect(30, 20, 5, 5), Qt::red);
        // Nothing reaches the target before the copy.
        EXPECT_EQ(target.pixelColor(30, 20), QColor(Qt::white));
    }
    EXPECT_EQ(target.pixelColor(30, 20), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(21, 11), QColor(Qt::blue));
    EXPECT_EQ(target.pixelColor(10, 5), QColor(Qt::white));   // outside the clip box
    EXPECT_EQ(target.pixelColor(80, 60), QColor(Qt::white));
}

TEST(COffscreenDC, WithoutClipCoversTheWholeDevice)
{
    TestApp();
    QImage target(30, 20, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        COffscreenDC dc(&p);
        // With no clip the area is the device's full size, so even the far corner (29,19) is
        // covered.
        EXPECT_EQ(dc.Area(), QRect(0, 0, 30, 20));
        dc->fillRect(QRect(0, 0, 30, 20), Qt::green);
    }
    EXPECT_EQ(target.pixelColor(29, 19), QColor(Qt::green));
}

TEST(COffscreenDC, PrintingDrawsStraightAndLeavesTheTargetAlive)
{
    TestApp();
    const auto dir = testsupport::MakeTempDir("pdf");
    QPdfWriter pdf(QString::fromStdString((dir / "out.pdf").string()));
    QPainter p(&pdf);
    {
        COffscreenDC dc(&p);
        EXPECT_FALSE(dc.IsOffscreen());
        EXPECT_EQ(dc.Painter(), &p);
        dc->drawText(QPoint(100, 100), "print");
    }
    // The wrapper leaves ending the painter to its owner; only the caller's end() writes the PDF
    // that the size check reads.
    EXPECT_TRUE(p.isActive());
    p.drawText(QPoint(100, 200), "still usable");
    EXPECT_TRUE(p.end());
    EXPECT_GT(std::filesystem::file_size(dir / "out.pdf"), 0u);
}
