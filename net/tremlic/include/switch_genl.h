/*
 * The kernel's switch configuration interface: the generic netlink family
 * "switch". Every request names the switch by SWITCH_ATTR_ID; attribute
 * operations name the attribute by SWITCH_ATTR_OP_ID (the id of the list
 * reply) and, for ports and VLANs, the index by SWITCH_ATTR_OP_PORT or
 * SWITCH_ATTR_OP_VLAN.
 */
#ifndef SWITCH_GENL_H
#define SWITCH_GENL_H

#define SWITCH_GENL_NAME "switch"
#define SWITCH_GENL_VERSION 1

enum switch_command {
	SWITCH_CMD_UNSPEC,
	SWITCH_CMD_GET_SWITCH, /* dump: one SWITCH_CMD_NEW_SWITCH per switch */
	SWITCH_CMD_NEW_SWITCH,
	SWITCH_CMD_LIST_GLOBAL, /* dump: one SWITCH_CMD_NEW_ATTR per attribute */
	SWITCH_CMD_LIST_PORT,
	SWITCH_CMD_LIST_VLAN,
	SWITCH_CMD_NEW_ATTR,
	SWITCH_CMD_GET_GLOBAL, /* reply: SWITCH_CMD_VALUE */
	SWITCH_CMD_GET_PORT,
	SWITCH_CMD_GET_VLAN,
	SWITCH_CMD_SET_GLOBAL, /* reply: the acknowledgement */
	SWITCH_CMD_SET_PORT,
	SWITCH_CMD_SET_VLAN,
	SWITCH_CMD_VALUE,
	__SWITCH_CMD_MAX
};

enum switch_attr {
	SWITCH_ATTR_UNSPEC,
	SWITCH_ATTR_ID,             /* u32 */
	SWITCH_ATTR_DEV_NAME,       /* string: switch0 */
	SWITCH_ATTR_DRIVER,         /* string */
	SWITCH_ATTR_TITLE,          /* string: the chip */
	SWITCH_ATTR_PORTS,          /* u32 */
	SWITCH_ATTR_CPU_PORT,       /* u32 */
	SWITCH_ATTR_VLANS,          /* u32 */
	SWITCH_ATTR_OP_ID,          /* u32 */
	SWITCH_ATTR_OP_TYPE,        /* u32, enum switch_value_type */
	SWITCH_ATTR_OP_NAME,        /* string */
	SWITCH_ATTR_OP_DESCRIPTION, /* string */
	SWITCH_ATTR_OP_PORT,        /* u32 */
	SWITCH_ATTR_OP_VLAN,        /* u32 */
	SWITCH_ATTR_OP_VALUE_INT,   /* u32 */
	SWITCH_ATTR_OP_VALUE_STR,   /* string */
	SWITCH_ATTR_OP_VALUE_PORTS, /* nested SWITCH_PORT_ENTRY */
	SWITCH_ATTR_OP_VALUE_LINK,  /* nested enum switch_link_attr */
	__SWITCH_ATTR_MAX
};
#define SWITCH_ATTR_MAX (__SWITCH_ATTR_MAX - 1)

/* Inside SWITCH_ATTR_OP_VALUE_PORTS: one nest per member port. */
enum switch_port_attr {
	SWITCH_PORT_UNSPEC,
	SWITCH_PORT_ENTRY,  /* nested: SWITCH_PORT_ID, SWITCH_PORT_TAGGED */
	SWITCH_PORT_ID,     /* u32 */
	SWITCH_PORT_TAGGED, /* flag */
	__SWITCH_PORT_MAX
};
#define SWITCH_PORT_MAX (__SWITCH_PORT_MAX - 1)

enum switch_link_attr {
	SWITCH_LINK_UNSPEC,
	SWITCH_LINK_UP,      /* flag */
	SWITCH_LINK_DUPLEX,  /* flag: full duplex */
	SWITCH_LINK_ANEG,    /* flag */
	SWITCH_LINK_TX_FLOW, /* flag */
	SWITCH_LINK_RX_FLOW, /* flag */
	SWITCH_LINK_SPEED,   /* u32, Mbit/s */
	SWITCH_LINK_EEE100,  /* flag */
	SWITCH_LINK_EEE1000, /* flag */
	__SWITCH_LINK_MAX
};
#define SWITCH_LINK_MAX (__SWITCH_LINK_MAX - 1)

enum switch_value_type {
	SWITCH_TYPE_UNSPEC,
	SWITCH_TYPE_INT,
	SWITCH_TYPE_STRING,
	SWITCH_TYPE_PORTS,
	SWITCH_TYPE_LINK,
	SWITCH_TYPE_NOVAL,
};

#endif
