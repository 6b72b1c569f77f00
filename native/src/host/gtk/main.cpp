#include "host/gtk/gtk_app.h"
#include "host/run_application.h"

int main() {
    quelt::gtk::GtkHost host;
    return quelt::run_application(host);
}
