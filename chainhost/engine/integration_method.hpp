#pragma once

namespace chainhost {

// How a cell is integrated; a scenario's "method" field ("auto", "exact", "explicit", "stiff").
enum class Method {
    automatic,    // exact when the plug-in passes the linear probe at every cell; otherwise,
                  // cell by cell, stiff when the chain is stiff over the run, explicit if not
    exact,        // exp(A t) c(0) from the operator the probe reads; refused if not linear
    explicit_rk,  // Boost.Odeint's controlled Dormand-Prince 5(4)
    stiff,        // Boost.Odeint's controlled Rosenbrock 4(3), Jacobian from extra RXNS calls
};

}  // namespace chainhost
