#pragma once
// Windows take their captions from the language file by tag: a widget's tag is the number
// of its caption in the language, tag + 1 that of its tool tip. Tag 0 is never touched.
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

namespace glimar {
class TLanguage;
}

namespace glimar::gui {

// Tags the object and remembers its caption and tool tip as they are now, so that a switch
// back to the built-in texts can restore them.
void SetTag(QObject* object, int tag);
int Tag(const QObject* object);

// Translates the window and everything it holds by tag; a null language puts back the
// captions the objects had when they were tagged. Accessible names follow the captions.
void TranslateWindow(QWidget* window, const TLanguage* language);

// A caption as an accessible name: without the "&" of its mnemonic ("&&" stays one "&").
QString AccessibleCaption(const QString& caption);
// A label's caption as the name of the field it labels: also without the trailing ":".
QString FieldName(const QString& labelCaption);

// Names a field by its label's caption; an editable list's own text field takes the name too,
// so that whatever part of it has the focus is announced by the label.
void NameField(QWidget* field, const QString& labelCaption);
// A label for a field, with the field as its buddy; the field is named by the caption.
// The label is tagged when tag is not 0.
QLabel* LabelFor(QWidget* field, const QString& caption, int tag);
// Names a captioned control (button, group box, label) by its caption and tags it.
void Caption(QWidget* control, int tag);

} // namespace glimar::gui
