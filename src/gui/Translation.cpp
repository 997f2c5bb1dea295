/*
 * Lets any QObject carry a numeric tag, kept as a dynamic property, that names its caption in a
 * language and, at tag + 1, its tool tip. SetTag records the object's built-in caption and hint
 * the first time it is tagged. TranslateWindow later walks a window and all its descendants and,
 * for each tagged object, hands Apply either the language's strings or the recorded built-ins;
 * Apply knows how each widget kind shows a caption. Accessible names are derived alongside by
 * stripping mnemonic ampersands, and labels pass their caption on to their buddy fields.
 */
#include "gui/Translation.h"

#include "services/LangLoader.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace glimar::gui {

namespace {

constexpr const char* kTag = "glimarTag";
constexpr const char* kBuiltInText = "glimarBuiltInText";
constexpr const char* kBuiltInHint = "glimarBuiltInHint";

// The tab widget that shows the page, and the page's index there; null when it is no tab.
QTabWidget* TabOf(QWidget* page, int* index) {
    // A QTabWidget keeps its pages in an internal QStackedWidget, so a tab page's grandparent is
    // the tab widget.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs) return nullptr;
    *index = tabs->indexOf(page);
    return *index >= 0 ? tabs : nullptr;
}

// The caption and the tool tip an object shows now, by its kind.
QString CaptionOf(QObject* object) {
    // The specific kinds come before the generic QWidget case, since QMenu and the other kinds are
    // widgets too.
    if (auto* action = qobject_cast<QAction*>(object)) return action->text();
    if (auto* menu = qobject_cast<QMenu*>(object)) return menu->title();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
    // A combo box's caption is its current text.
    if (auto* combo = qobject_cast<QComboBox*>(object)) return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(object)) return group->title();
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        int index = 0;
        if (QTabWidget* tabs = TabOf(widget, &index)) return tabs->tabText(index);
        if (widget->isWindow()) return widget->windowTitle();
    }
    return {};
}

QString HintOf(QObject* object) {
    if (auto* action = qobject_cast<QAction*>(object)) return action->toolTip();
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->toolTip();
    return {};
}

void Name(QWidget* widget, const QString& caption) {
    widget->setAccessibleName(AccessibleCaption(caption));
}

// Puts a caption (and a tool tip, for the kinds that carry one) on one object.
void Apply(QObject* object, const QString& caption, const QString& hint) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(caption);
        action->setToolTip(hint);
        // The buttons and menu entries bound to the action show its caption.
        for (QObject* client : action->associatedObjects()) {
            // Tool buttons bound to the action get the caption as their accessible name.
            if (auto* button = qobject_cast<QAbstractButton*>(client)) Name(button, caption);
        }
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(caption);
        menu->setToolTip(hint);
        Name(menu, caption);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(caption);
        button->setToolTip(hint);
        Name(button, caption);
    } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
        // Only an editable combo box shows the caption; a read-only one keeps its current item.
        if (combo->isEditable()) combo->setEditText(caption);
        combo->setToolTip(hint);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(caption);
        Name(label, caption);
        // A field is named by its label.
        if (QWidget* buddy = label->buddy()) NameField(buddy, caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(caption);
        Name(group, caption);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        int index = 0;
        if (QTabWidget* tabs = TabOf(widget, &index)) {
            tabs->setTabText(index, caption);
            Name(widget, caption);
        } else if (widget->isWindow()) {
            widget->setWindowTitle(caption);
            Name(widget, caption);
        }
    }
}

void TranslateObject(QObject* object, const TLanguage* language) {
    const int tag = Tag(object);
    // Untagged objects (tag 0) are left alone.
    if (tag == 0) return;
    if (language) {
        // Example: tag 2842 reads string 2842 as the caption and 2843 as the hint.
        Apply(object, QString::fromStdString(language->GetString(tag)),
              QString::fromStdString(language->GetString(tag + 1)));
    } else {
        Apply(object, object->property(kBuiltInText).toString(),
              object->property(kBuiltInHint).toString());
    }
}

} // namespace

void SetTag(QObject* object, int tag) {
    // Only the first tagging records the built-in texts; without this check, retagging after a
    // translation would store the translated texts as the originals.
    if (!object->property(kTag).isValid()) {
        object->setProperty(kBuiltInText, CaptionOf(object));
        object->setProperty(kBuiltInHint, HintOf(object));
    }
    object->setProperty(kTag, tag);
}

int Tag(const QObject* object) {
    // An untagged object has no such property, which reads as 0.
    return object->property(kTag).toInt();
}

void TranslateWindow(QWidget* window, const TLanguage* language) {
    TranslateObject(window, language);
    // findChildren searches recursively, so nested widgets, actions and menus are all reached.
    for (QObject* child : window->findChildren<QObject*>())
        TranslateObject(child, language);
}

QString AccessibleCaption(const QString& caption) {
    QString name;
    name.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Example: "Über&nehmen" gives "Übernehmen" and "A && B" gives "A & B"; a lone trailing
        // "&" is dropped.
        if (caption[i] != u'&') {
            name += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == u'&') {
            name += u'&';
            ++i;
        }
    }
    return name;
}

QString FieldName(const QString& labelCaption) {
    // Example: "M&aske :" gives "Maske", trimmed on both sides of the removed colon.
    QString name = AccessibleCaption(labelCaption).trimmed();
    if (name.endsWith(u':')) name.chop(1);
    return name.trimmed();
}

void NameField(QWidget* field, const QString& labelCaption) {
    field->setAccessibleName(FieldName(labelCaption));
    // When the combo box is editable, its line edit is announced by the same name.
    if (auto* list = qobject_cast<QComboBox*>(field); list && list->lineEdit())
        list->lineEdit()->setAccessibleName(field->accessibleName());
}

QLabel* LabelFor(QWidget* field, const QString& caption, int tag) {
    // The label gets the field's parent widget, so it lives in the same window as the field.
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    label->setAccessibleName(AccessibleCaption(caption));
    NameField(field, caption);
    if (tag != 0) SetTag(label, tag);
    return label;
}

void Caption(QWidget* control, int tag) {
    // The name comes from the caption the control shows now.
    control->setAccessibleName(AccessibleCaption(CaptionOf(control)));
    if (tag != 0) SetTag(control, tag);
}

} // namespace glimar::gui
