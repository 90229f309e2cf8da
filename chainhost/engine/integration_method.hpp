#pragma once

namespace chainhost {

// How a cell is integrated; a scenario's "method" field ("auto", "explicit", "stiff").
enum class Method {
    automatic,    // stiff when the cell's chain is stiff over the run, explicit otherwise
    explicit_rk,  // Boost.Odeint's controlled Dormand-Prince 5(4)
    stiff,        // Boost.Odeint's controlled Rosenbrock 4(3), Jacobian from extra RXNS calls
};

}  // namespace chainhost
