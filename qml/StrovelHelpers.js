.pragma library

// Status line of the footer.
function connectionStatusText(connecting, connectingName, percent, connectedNames) {
    if (connecting)
        return "Connecting to " + connectingName + "... " + percent + "%"
    if (connectedNames.length > 0)
        return "Connected to " + connectedNames.join(", ")
    return "Not connected"
}

// A unit name or address as typed, without surrounding blanks.
function trimmed(text) {
    return text.replace(/^\s+|\s+$/g, "")
}

// What the connect page shows under its Connect button.
function connectResultText(connecting, connectingName, percent, connectedNames, lastFailure) {
    if (connecting)
        return "Connecting to " + connectingName + "... " + percent + "%"
    if (connectedNames.length > 0)
        return "Connected to " + connectedNames.join(", ")
    if (lastFailure.length > 0)
        return lastFailure
    return ""
}

// State text beside the "Manage Keyring" buttons.
function keyringStateText(keyring) {
    if (!keyring.active)
        return "Keyring Not Active"
    return keyring.locked ? "Keyring Locked" : "Keyring Unlocked"
}
