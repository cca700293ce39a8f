// Anchor for the platform library: every host layer has its own file beside this one.
