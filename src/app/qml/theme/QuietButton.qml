import Brimvale

ThemedButton {
    buttonStyle: Theme.QuietButton
}
