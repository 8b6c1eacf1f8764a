import QtQuick
import QtQuick.Controls
import ZMXStrovel

// A page document, built only while its slot is present: made with the slot's model (as
// "model", or the property named in modelProperty) and the given properties, so the page
// never sees its model go. When the slot lets go, the page's popups close first, then the
// page goes.
Loader {
    id: pageLoader

    required property PageSlot slot
    required property url document
    property var properties: ({})
    property string modelProperty: "model"

    // Every popup declared anywhere in the page.
    function closePopupsOf(object) {
        if (object instanceof Popup)
            object.close()
        const data = object.data
        if (data)
            for (let i = 0; i < data.length; ++i)
                closePopupsOf(data[i])
        if (object.contentData)
            for (let j = 0; j < object.contentData.length; ++j)
                closePopupsOf(object.contentData[j])
    }
    function reload() {
        if (slot.present) {
            const initial = Object.assign({}, properties)
            initial[modelProperty] = slot.model
            setSource(document, initial)
        } else {
            source = ""
        }
    }

    Connections {
        target: pageLoader.slot
        function onClosing() {
            if (pageLoader.status === Loader.Ready)
                pageLoader.closePopupsOf(pageLoader.item)
        }
        function onPresentChanged() {
            pageLoader.reload()
        }
    }
    Component.onCompleted: reload()
}
