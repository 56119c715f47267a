import Brimvale

ThemedButton {
    buttonStyle: Theme.SecondaryButton
}
