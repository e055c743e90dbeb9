// Another program on the desktop for the drop tests under Xvfb: a small
// window titled "Drag Source" that, pressed, drags the file named on its
// command line as a file manager does (its URL, with copy, link and move
// offered) and prints on standard output what the drop target made of it:
// "drag result: copy", "link", "move" or "ignore".
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

const char *actionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction: return "copy";
    case Qt::LinkAction: return "link";
    case Qt::MoveAction: return "move";
    default: return "ignore";
    }
}

class DragSource : public QWidget {
public:
    explicit DragSource(const QString &path) : path_(path)
    {
        setWindowTitle(QStringLiteral("Drag Source"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        std::printf("drag started\n");
        std::fflush(stdout);
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path_)});
        // Gone, with its data, once exec returns, as a drag on the stack is:
        // under XDND that is when the drop reaches the target.
        QDrag drag(this);
        drag.setMimeData(data);
        const Qt::DropAction result = drag.exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction);
        std::printf("drag result: %s\n", actionName(result));
        std::fflush(stdout);
    }

private:
    QString path_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drag_source FILE\n");
        return 2;
    }
    DragSource window(QString::fromLocal8Bit(argv[1]));
    window.show();
    return app.exec();
}
