#!/usr/bin/python3
"""The GTK dialog the Orca test reads: a question with a long explanation, a text field and two
buttons. Writes "ready" on standard output once it is shown; ends when closed or killed."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

TITLE = "Documento alterado"
QUESTION = "Deseja salvar o documento antes de fechar?"
EXPLANATION = ("As alterações feitas desde a última vez que o documento foi salvo serão perdidas se você "
               "fechar sem salvar. O documento tem doze páginas, três tabelas e uma lista de endereços, "
               "e a última cópia guardada é de ontem à tarde, antes da reunião com a equipe de vendas.")


def main():
    dialog = Gtk.MessageDialog(message_type=Gtk.MessageType.QUESTION, text=QUESTION, secondary_text=EXPLANATION,
                               title=TITLE)
    dialog.add_button("Cancelar", Gtk.ResponseType.CANCEL)
    save = dialog.add_button("Salvar", Gtk.ResponseType.OK)
    # Read when the button takes the focus: long enough to be stopped in the middle.
    save.get_accessible().set_description(EXPLANATION)
    for child in dialog.get_message_area().get_children():
        if isinstance(child, Gtk.Label):
            child.set_selectable(False)  # Tab goes from the field to the buttons
    entry = Gtk.Entry()
    entry.get_accessible().set_name("Nome do arquivo")
    dialog.get_message_area().pack_start(entry, False, False, 0)
    dialog.connect("response", lambda *_: Gtk.main_quit())
    dialog.connect("destroy", lambda *_: Gtk.main_quit())
    dialog.show_all()
    entry.grab_focus()
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
