#include "utility/window/program_icon.h"

QIcon ProgramIcon(const QString& name) {
    const QString base = QStringLiteral(":/%1/%1").arg(name);
    // Without Qt's SVG icon engine the file is read as an image that no reader decodes: the
    // icon is null then.
    const QIcon icon(base + ".svg");
    return icon.isNull() ? QIcon(base + ".png") : icon;
}
