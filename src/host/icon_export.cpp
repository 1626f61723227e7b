// qrv-icon-export DIR: writes the application icon as the desktop expects it, for the client's
// package: DIR/hicolor/NxN/apps/qrv-host.png at every size and DIR/hicolor/scalable/apps/qrv-host.svg,
// all painted by the same code as the running host's icon.
#include "app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QTextStream>

namespace {

bool writePng(const QString& dir, int size)
{
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        qrv::host::paintApplicationIcon(p, size);
    }
    return QDir().mkpath(folder) && image.save(folder + QStringLiteral("/qrv-host.png"));
}

bool writeSvg(const QString& dir)
{
    const QString folder = dir + QStringLiteral("/hicolor/scalable/apps");
    if (!QDir().mkpath(folder))
        return false;
    QSvgGenerator svg;
    svg.setFileName(folder + QStringLiteral("/qrv-host.svg"));
    svg.setSize(QSize(64, 64));
    svg.setViewBox(QRect(0, 0, 64, 64));
    svg.setTitle(QStringLiteral("qrv-host"));
    QPainter p;
    if (!p.begin(&svg))
        return false;
    qrv::host::paintApplicationIcon(p, 64);
    return p.end();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "Uso: qrv-icon-export PASTA" << Qt::endl;
        return 2;
    }
    bool ok = writeSvg(args[1]);
    for (int size : qrv::host::kApplicationIconSizes)
        ok = writePng(args[1], size) && ok;
    if (!ok)
        QTextStream(stderr) << "qrv-icon-export: não foi possível gravar em " << args[1] << Qt::endl;
    return ok ? 0 : 1;
}
