import Brimvale

ThemedButton {
    buttonStyle: Theme.PrimaryButton
}
